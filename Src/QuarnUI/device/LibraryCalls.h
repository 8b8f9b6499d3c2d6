#pragma once

#include "LinkCalls.h"

// The library calls of a link, made in this process. The library keeps one
// session per process, so one link of the program uses these (the main
// window's); the other links run theirs in helper processes (WorkerCalls).
// The helper process itself answers with these.
class LibraryCalls : public LinkCalls {
public:
    // The port number Release opens: above the highest port, so the session
    // is released and no port opened.
    static constexpr std::uint32_t ReleasePortNumber = 256;

    OpenResult Open(std::uint32_t port, const QByteArray& mode) override;
    Listing ReadListing(bool extended) override;
    ExistsResult FileExists(const QByteArray& deviceName) override;
    CallResult DeleteFile(const QByteArray& deviceName, bool readOnly) override;
    CallResult CopyToDevice(const QByteArray& localPath, std::uint32_t attributes,
                            const Progress& progress) override;
    CallResult CopyFromDevice(const QByteArray& deviceName, const QByteArray& localPath,
                              const Progress& progress) override;
    StatisticsResult GetStatistics() override;
    void Release() override;
    void CancelPendingCall() override;

private:
    // The result with the extended error values of a failed call.
    static CallResult Finish(TRELM_Result result);
    // The library's progress callback; it has no context, so the copy under
    // way publishes its Progress here for the time of the call.
    static std::int32_t ProgressCallback(std::int32_t total, std::int32_t done, float fraction);
};
