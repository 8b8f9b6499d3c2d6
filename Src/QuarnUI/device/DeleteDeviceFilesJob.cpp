/*
 * Deletes device files by taking items off the front of the list one at a time. Next is called
 * again from each link answer, so the list shrinks to empty as the run goes on, and an empty list
 * means done. A refused delete is only signalled, while a cancelled one ends the run. `single` is
 * fixed at construction, so it still reflects the original count after items have been taken.
 */
#include "DeleteDeviceFilesJob.h"

#include "DebugLog.h"
#include "DeviceLink.h"
#include "LanguageReader.h"
#include "TextKeys.h"
#include "TextTemplate.h"

DeleteDeviceFilesJob::DeleteDeviceFilesJob(JobHost& host, const QList<Item>& items,
                                           bool serviceMode, const LanguageReader& texts,
                                           QObject* parent)
    : DeviceJob(host, parent), items(items), serviceMode(serviceMode), single(items.size() == 1),
      texts(texts) {}

void DeleteDeviceFilesJob::Run() {
    Next();
}

void DeleteDeviceFilesJob::Next() {
    // An empty list finishes the run as done, and that includes one that was already empty at
    // construction.
    if (items.isEmpty()) {
        Finish(Outcome::Done);
        return;
    }
    if (IsCancelled()) {
        Finish(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED);
        return;
    }
    const Item file = items.takeFirst();
    quarnDebug("Deleting '%s'\n", file.deviceName.constData());
    // Outside service mode a read-only file never reaches the link. With several files the refusal
    // is shown and the run continues with the next one.
    if (file.readOnly && !serviceMode) {
        AskUser(TextTemplate::FillOne(
                    texts.GetText(QLatin1String(TextKeys::MSG_CANT_DELETE_READONLY)), file.name),
                texts.GetText(QLatin1String(TextKeys::MSG_CANT_DELETE_CAPTION)),
                MessageKinds::Icon::None, MessageKinds::Buttons::Ok);
        // A single read-only file that was refused leaves the list as it is.
        if (single) {
            reload = false;
            Finish(Outcome::Done);
        } else {
            Next();
        }
        return;
    }
    // Given the check above, readOnly can be true here only in service mode.
    Link().DeleteFile(file.deviceName, file.readOnly, this,
                      [this](const DeviceLink::CallResult& call) {
                          // A delete the user stopped ends the run; the
                          // device may or may not have deleted the file.
                          if (call.result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
                              Finish(Outcome::Cancelled, static_cast<int>(call.result));
                              return;
                          }
                          if (!call.Ok()) {
                              emit DeleteFailed(static_cast<int>(call.result));
                          }
                          Next();
                      });
}
