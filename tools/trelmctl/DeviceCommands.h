// The commands that talk to the device: info, df, ls, exists, get, put, rm,
// and (through SyncCommand) sync and diff. Each opens the library session
// first (searching the ports unless --port names one) and reports through the
// Reporter; put and sync also write --record's objects.
#pragma once

#include "CommandLine.h"
#include "ProgressBar.h"
#include "RecordLog.h"
#include "Reporter.h"
#include "portmap/PortMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trelmctl {

class DeviceCommands {
public:
    // The tool's name in its scratch folders (".trelmctl-send-...").
    static constexpr const char* kToolName = "trelmctl";

    DeviceCommands(const CommandLine& line, Reporter& reporter, ProgressBar& bar);

    void Run();

    // Opens the session; with a port given (no search), or when `wantInfo`,
    // also asks the device for its information, so a silent line shows now.
    // With --record the device information is always read.
    bool Connect(bool wantInfo);
    // --verify: reads `deviceName` back and compares it with `expected`.
    // Reports a failure of `file` and returns it (result 0 when equal).
    Reporter::Failure Verify(const std::string& file, const std::string& deviceName,
                             const std::string& expected, const Reporter::Action& action = {});
    // Whether a failure ends a command over several files (the line or the
    // user ended it), rather than concerning one file only.
    static bool EndsTheRun(uint32_t result);
    // Records a cancel that came between two library calls.
    bool CancelledBetweenFiles(const std::string& file, const Reporter::Action& action = {});

    // --record: appends the entry (nothing without --record). A failed write
    // is reported once and becomes the exit status if nothing failed before.
    void Record(const RecordLog::Entry& entry);
    bool Recording() const { return m_record.Active(); }

private:
    std::string ConnectFailureDetail(uint32_t result) const;
    // After no device answered on a port on the network: what its server
    // did ("; the server at ... closed the connection ..."), or "".
    static std::string NetworkFailureDetail(const trelm::portmap::PortAddress& address);
    // A named port (a serial device) that another program uses: reported as
    // a failure, unless --force; true when it is so.
    bool PortInUse();
    // Why the library could not open `port`, found by looking at it (and,
    // when that tells nothing, by opening it here).
    std::string OpenFailureReason(const trelm::portmap::PortMap::Port& port) const;

    void Info();
    void Df();
    void Ls();
    void Exists();
    void Get();
    void Put();
    void Rm();

    // Copies one device file; false when the remaining files should not be tried.
    // `portFolder`: the destination is in a per-port folder, which must be a
    // real folder.
    bool GetOne(const std::string& name, const std::string& localPath, bool portFolder);
    // Copies one local file of put; its result code (0 when copied).
    uint32_t PutOne(const std::string& path);
    // --record: the files of put from `first` on were not tried, because
    // the run ended with `result`.
    void RecordNotTried(std::size_t first, uint32_t result);

    const CommandLine& m_line;
    Reporter& m_reporter;
    ProgressBar& m_bar;
    uint32_t m_info1 = 0;
    uint32_t m_info2 = 0;
    RecordLog m_record;
    bool m_recordFailed = false;
};

} // namespace trelmctl
