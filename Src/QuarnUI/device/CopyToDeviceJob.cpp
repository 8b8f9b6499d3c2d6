/*
 * Sends local files to the device one at a time. Next asks the link whether the name is already on
 * the device, and CopyCurrent sends the file only when it is not. Each callback advances `next`
 * and starts the following item. `copied` counts only the files the device accepted. `notCopied`
 * collects the skipped files and, through End, the file under way and every later one.
 */
#include "CopyToDeviceJob.h"

#include "DeviceLink.h"
#include "LanguageReader.h"
#include "TextKeys.h"

#include <QFile>

using Why = TransferCheck::NotCopied::Why;

CopyToDeviceJob::CopyToDeviceJob(JobHost& host, const QList<Item>& items,
                                 const LanguageReader& texts, QObject* parent)
    : DeviceJob(host, parent), items(items), texts(texts) {}

void CopyToDeviceJob::Run() {
    Next();
}

void CopyToDeviceJob::Next() {
    if (!MayStartItem(next, items.size())) {
        return;
    }
    const Item item = items.at(next);
    emit FileStarted(next, item.localPath);
    Link().FileExists(
        QFile::encodeName(item.name), this, [this, item](const DeviceLink::ExistsResult& exists) {
            if (!exists.call.Ok()) {
                End(Outcome::Failed, static_cast<int>(exists.call.result), Why::Refused);
                return;
            }
            if (exists.exists == 1) {
                // A device file is never overwritten: the user
                // is told and the file is skipped.
                AskUser(item.localPath + u' ' +
                            texts.GetText(QLatin1String(TextKeys::ERR_FILE_EXISTS)) + u'\n',
                        texts.GetText(QLatin1String(TextKeys::ERR_CONFIRM)),
                        MessageKinds::Icon::None, MessageKinds::Buttons::Ok);
                notCopied.append({item.name, item.localPath, Why::OnDevice, 0});
                ++next;
                Next();
                return;
            }
            // Cancel is checked only after the existence answer, so the run stops before this file
            // is sent, and the file is marked NotReached rather than Refused.
            if (IsCancelled()) {
                End(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED, Why::NotReached);
                return;
            }
            CopyCurrent();
        });
}

void CopyToDeviceJob::CopyCurrent() {
    const Item& item = items.at(next);
    Link().CopyToDevice(QFile::encodeName(item.localPath), item.attributes, this,
                        [this](const DeviceLink::CallResult& call) {
                            if (call.Ok()) {
                                // `copied` and `next` move together only on success. A failed copy
                                // leaves `next` on this file when AfterFile gets the result.
                                ++copied;
                                ++next;
                            }
                            AfterFile(static_cast<int>(call.result), [this] { Next(); });
                        });
}

void CopyToDeviceJob::End(Outcome outcome, int result, Why why) {
    for (int i = next; i < items.size(); ++i) {
        const Item& item = items.at(i);
        notCopied.append(
            {item.name, item.localPath, i == next ? why : Why::NotReached, i == next ? result : 0});
    }
    Finish(outcome, result);
}
