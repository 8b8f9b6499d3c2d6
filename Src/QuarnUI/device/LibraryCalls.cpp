/*
 * Runs each link request as direct library calls in this process and packs what they return into
 * the LinkCalls answer structs. A failed call is followed at once by a read of the library's
 * extended error values, before any other call can reset them. Copy progress reaches the caller
 * through a process-wide pointer that each copy publishes for the length of its call, because the
 * library's callback gets no context. A listing is one information query followed by a first/next
 * walk of the device's files.
 */
#include "LibraryCalls.h"

#include <atomic>
#include <cstring>

namespace {

// The Progress of the copy under way in this process; the library runs one
// call at a time.
std::atomic<const LinkCalls::Progress*> copying{nullptr};

// Publishes `progress` for the time of one copy.
class CopyScope {
public:
    // Setting the pointer here and clearing it in the destructor bounds the publication to the
    // copy call, also when it returns early.
    explicit CopyScope(const LinkCalls::Progress& progress) { copying.store(&progress); }
    ~CopyScope() { copying.store(nullptr); }
    CopyScope(const CopyScope&) = delete;
    CopyScope& operator=(const CopyScope&) = delete;
};

// An empty record ready for the next listing call.
TRELM_FILE_INFO EmptyRecord() {
    // Each record starts zeroed with only its size field set, so no values of the previous record
    // carry into the next library call.
    TRELM_FILE_INFO record;
    std::memset(&record, 0, sizeof(record));
    record.StructSize = TRELM_FILE_INFO_SIZE;
    return record;
}

} // namespace

LinkCalls::CallResult LibraryCalls::Finish(TRELM_Result result) {
    CallResult call;
    call.result = result;
    // Extended values are read only for failures; on success deviceError and linkStatus keep their
    // defaults.
    if (result != TRELM_OK) {
        // Read at once: the next call resets the values.
        TRELM_GetExtendedErrorCode(&call.deviceError, &call.linkStatus);
    }
    return call;
}

std::int32_t LibraryCalls::ProgressCallback(std::int32_t total, std::int32_t done, float) {
    const Progress* progress = copying.load();
    // With nothing published or an empty function the answer is 1 and the copy goes on; otherwise
    // true maps to 1 and false to 0, which stops the copy at its next packet.
    if (progress == nullptr || !*progress) {
        return 1;
    }
    return (*progress)(total, done) ? 1 : 0;
}

LinkCalls::OpenResult LibraryCalls::Open(std::uint32_t port, const QByteArray& mode) {
    OpenResult open;
    open.call = Finish(TRELM_Init(port, mode.constData()));
    // Only a search asks which port the library settled on; the settings text lands in a local
    // buffer and is dropped, and foundPortKnown is true only when that query succeeded.
    if (open.call.Ok() && port == 0) {
        char settings[128] = {};
        std::uint32_t length = sizeof settings;
        open.foundPortKnown =
            TRELM_GetComPortSettings(&open.foundPort, settings, &length) == TRELM_OK;
    }
    return open;
}

LinkCalls::Listing LibraryCalls::ReadListing(bool extended) {
    Listing listing;
    const auto failed = [&listing](TRELM_Result result) {
        listing.result = result;
        TRELM_GetExtendedErrorCode(&listing.deviceError, &listing.linkStatus);
    };
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    const TRELM_Result info = TRELM_GetConnectedDeviceInfo(&value1, &value2);
    // When the information query fails nothing is listed: deviceAnswered and listed stay false and
    // the failure's values are recorded.
    if (info != TRELM_OK) {
        failed(info);
        return listing;
    }
    listing.deviceAnswered = true;
    listing.infoValue1 = value1;
    listing.infoValue2 = value2;

    TRELM_FILE_INFO record = EmptyRecord();
    std::uint32_t count = 0;
    // The first call yields both the file count and the first record; listed is set only once it
    // has succeeded.
    const TRELM_Result first = TRELM_FindFirstFile(extended ? 1 : 0, &count, &record);
    if (first != TRELM_OK) {
        failed(first);
        return listing;
    }
    listing.listed = true;
    listing.count = count;
    // An empty device ends the walk here with result OK and no records.
    if (count == 0) {
        return listing;
    }
    listing.records.reserve(count);
    // The record in hand is stored before the next is fetched: with count 3 the loop stores three
    // records, and the fourth fetch answers no-more-files, leaving the result OK.
    for (;;) {
        listing.records.push_back(record);
        record = EmptyRecord();
        const TRELM_Result next = TRELM_FindNextFile(&record);
        if (next == TRELM_ERROR_NO_MORE_FILES) {
            break;
        }
        if (next != TRELM_OK) {
            // Any other failure ends the walk too; the files read so far
            // are shown and the failure is reported.
            failed(next);
            break;
        }
    }
    TRELM_FindClose();
    return listing;
}

LinkCalls::ExistsResult LibraryCalls::FileExists(const QByteArray& deviceName) {
    ExistsResult exists;
    exists.call = Finish(TRELM_FileExists(deviceName.constData(), 1, &exists.exists));
    return exists;
}

LinkCalls::CallResult LibraryCalls::DeleteFile(const QByteArray& deviceName, bool readOnly) {
    return Finish(TRELM_DeleteFile(deviceName.constData(), readOnly ? 1 : 0));
}

LinkCalls::CallResult LibraryCalls::CopyToDevice(const QByteArray& localPath,
                                                 std::uint32_t attributes,
                                                 const Progress& progress) {
    // The scope lives until Finish has returned, so the callback sees this copy's Progress for the
    // whole library call.
    const CopyScope scope(progress);
    return Finish(TRELM_CopyFileToDeviceWithProgress(localPath.constData(), attributes,
                                                     &LibraryCalls::ProgressCallback));
}

LinkCalls::CallResult LibraryCalls::CopyFromDevice(const QByteArray& deviceName,
                                                   const QByteArray& localPath,
                                                   const Progress& progress) {
    const CopyScope scope(progress);
    return Finish(TRELM_CopyFileFromDeviceWithProgress(
        deviceName.constData(), localPath.constData(), &LibraryCalls::ProgressCallback));
}

LinkCalls::StatisticsResult LibraryCalls::GetStatistics() {
    StatisticsResult statistics;
    // The statistics struct's size field is set before the call, as for the file records.
    statistics.statistics.StructSize = TRELM_STATISTICS_SIZE;
    statistics.call = Finish(TRELM_GetStatistics(&statistics.statistics));
    return statistics;
}

void LibraryCalls::Release() {
    // Port numbers end at 255: the session is released and no port opened.
    TRELM_Init(ReleasePortNumber, nullptr);
}

void LibraryCalls::CancelPendingCall() {
    TRELM_CancelPendingCall();
}
