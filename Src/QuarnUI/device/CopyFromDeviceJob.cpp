/*
 * Copies device files to local paths one at a time. Next checks the current item's name and any
 * local file in the way, CopyCurrent asks the link to read the file, and the link's callback
 * advances the index and reaches Next again through AfterFile. The index `next` moves past a file
 * only once it is copied or skipped, so End can mark the file under way and every later one. End
 * also removes, in export mode, every file made so far.
 */
#include "CopyFromDeviceJob.h"

#include "DebugLog.h"
#include "DeviceLink.h"
#include "LanguageReader.h"
#include "ReplaceQuestion.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include <QFile>
#include <QFileInfo>

using Why = TransferCheck::NotCopied::Why;

CopyFromDeviceJob::CopyFromDeviceJob(JobHost& host, const QList<Item>& items, const QString& folder,
                                     Mode mode, const LanguageReader& texts, QObject* parent)
    : DeviceJob(host, parent), items(items), folder(folder), mode(mode), texts(texts) {}

void CopyFromDeviceJob::Run() {
    Next();
}

void CopyFromDeviceJob::Next() {
    if (!MayStartItem(next, items.size())) {
        return;
    }
    const Item& item = items.at(next);
    quarnDebug("%s\n", item.deviceName.constData());

    // The name comes from the device: one that would put the file outside
    // the folder or mislead whoever meets it later is refused
    // (LocalFileName).
    if (!TransferCheck::IsPlainFileName(item.name)) {
        if (mode == Mode::Export) {
            End(Outcome::Failed, TRELM_ERROR_PC_FILENAME_INVALID, Why::NotLocalName);
            return;
        }
        // A title equal to the key text itself is treated as untranslated and replaced by an empty
        // title.
        const QString appName = texts.GetText(QLatin1String(TextKeys::APPNAME));
        AskUser(TextTemplate::FillOne(texts.GetText(QLatin1String(TextKeys::MSG_BAD_DEVICE_NAME)),
                                      item.name),
                appName == QLatin1String(TextKeys::APPNAME) ? QString() : appName,
                MessageKinds::Icon::Warning, MessageKinds::Buttons::Ok);
        // The refused file is recorded with no local path and result 0. Next is then called
        // directly, so a run of refused names nests that many calls.
        notCopied.append({item.name, QString(), Why::NotLocalName, 0});
        ++next;
        Next();
        return;
    }

    const QString localPath = folder + item.name;
    const QFileInfo local(localPath);
    // A dangling symbolic link is in the way too: exists() follows the link and is false for it,
    // so isSymLink() is checked as well. Export mode skips this check.
    if (mode == Mode::IntoFolder && (local.exists() || local.isSymLink())) {
        const QString question = ReplaceQuestion::Text(texts, item.name, localPath);
        if (AskUser(question, texts.GetText(QLatin1String(TextKeys::ERR_CONFIRM)),
                    MessageKinds::Icon::Question,
                    MessageKinds::Buttons::YesNo) != MessageKinds::Yes) {
            // Any answer but Yes ends the whole run as cancelled with an OK result, and the
            // current file is marked LocalKept.
            End(Outcome::Cancelled, TRELM_OK, Why::LocalKept);
            return;
        }
    }
    CopyCurrent(localPath);
}

void CopyFromDeviceJob::CopyCurrent(const QString& localPath) {
    const Item item = items.at(next);
    emit FileStarted(next, item.name);
    Link().CopyFromDevice(item.deviceName, QFile::encodeName(localPath), this,
                          [this, item, localPath](const DeviceLink::CallResult& call) {
                              // Only a successful copy is recorded in `made` and advances the
                              // index. On failure `next` still points at this file when AfterFile
                              // gets the result.
                              if (call.Ok()) {
                                  made.append(localPath);
                                  ++next;
                                  emit FileCopied(item);
                              }
                              AfterFile(static_cast<int>(call.result), [this] { Next(); });
                          });
}

void CopyFromDeviceJob::End(Outcome outcome, int result, Why why) {
    // Example: with five items and next at 2, item 2 gets `why` and `result`, items 3 and 4 get
    // NotReached with result 0, and items 0 and 1 are not listed.
    for (int i = next; i < items.size(); ++i) {
        notCopied.append({items.at(i).name, QString(), i == next ? why : Why::NotReached,
                          i == next ? result : 0});
    }
    if (mode == Mode::Export) {
        // An export that did not complete hands over nothing.
        for (const QString& path : std::as_const(made)) {
            QFile::remove(path);
        }
        made.clear();
    }
    Finish(outcome, result);
}
