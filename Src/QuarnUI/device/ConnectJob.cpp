/*
 * Opens the configured port through the link and, once that answer is in, sends the start-up
 * query. Each answer is recorded on the session before the job finishes. Both steps run in nested
 * callbacks, so Run returns at once and the outcome arrives later through Finish. A cancel is
 * checked only between the two steps.
 */
#include "ConnectJob.h"

#include "DeviceSession.h"

ConnectJob::ConnectJob(DeviceSession& session, bool extendedListing, QObject* parent)
    : DeviceJob(session, parent), session(session), extendedListing(extendedListing) {}

void ConnectJob::Run() {
    session.NoteOpening();
    Link().Open(static_cast<uint32_t>(session.ConfiguredPort()), session.Mode(), this,
                [this](const DeviceLink::OpenResult& answer) {
                    open = answer;
                    // The session records the open's answer before Opened is emitted, so anyone
                    // reacting to the signal already finds the session updated.
                    session.NoteOpened(open);
                    emit Opened(open);
                    if (!open.call.Ok()) {
                        Finish(Outcome::Failed, static_cast<int>(open.call.result));
                        return;
                    }
                    if (IsCancelled()) {
                        Finish(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED);
                        return;
                    }
                    Link().Query(extendedListing, this,
                                 [this](const DeviceLink::QueryResult& answer) {
                                     query = answer;
                                     session.NoteAnswer(query.listing);
                                     // Only the information result decides the outcome; the
                                     // listing is handed to the session whatever that result is.
                                     const int result = static_cast<int>(query.infoResult);
                                     if (result == TRELM_OK) {
                                         Finish(Outcome::Done);
                                     } else if (result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
                                         Finish(Outcome::Cancelled, result);
                                     } else {
                                         Finish(Outcome::Failed, result);
                                     }
                                 });
                });
}
