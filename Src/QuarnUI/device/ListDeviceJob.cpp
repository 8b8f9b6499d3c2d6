/*
 * Reads the listing over the session's link, hands it to the session, and maps its result to the
 * job's outcome; NotRun keeps an empty listing carrying the given result.
 */
#include "ListDeviceJob.h"

#include "DeviceSession.h"

ListDeviceJob::ListDeviceJob(DeviceSession& session, bool extended, QObject* parent)
    : DeviceJob(session, parent), session(session), extended(extended) {}

void ListDeviceJob::Run() {
    Link().ReadListing(extended, this, [this](const DeviceLink::Listing& answer) {
        listing = answer;
        session.NoteAnswer(listing);
        const int result = static_cast<int>(listing.result);
        if (result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
            Finish(Outcome::Cancelled, result);
        } else if (result != TRELM_OK && !listing.listed) {
            Finish(Outcome::Failed, result);
        } else {
            Finish(Outcome::Done, result);
        }
    });
}

void ListDeviceJob::NotRun(int result) {
    listing = DeviceLink::Listing();
    listing.result = static_cast<TRELM_Result>(result);
}
