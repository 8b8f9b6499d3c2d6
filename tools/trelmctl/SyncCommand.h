// sync FOLDER: makes the device hold the files of FOLDER, copying only what
// the device lacks or holds with another size or last-write time stamp (a
// changed file is deleted on the device, then copied); --delete also removes
// device files the folder lacks, except hidden or read-only ones; --dry-run
// only says what would happen. diff FOLDER: the same comparison as a table.
#pragma once

#include "CommandLine.h"
#include "DeviceCommands.h"
#include "ProgressBar.h"
#include "RecordLog.h"
#include "Reporter.h"
#include "loadset/SyncPlan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelmctl {

using trelm::loadset::SyncPlan;

class SyncCommand {
public:
    SyncCommand(const CommandLine& line, Reporter& reporter, ProgressBar& bar,
                DeviceCommands& device);

    void Sync();
    void Diff();

private:
    // The folder's files, the session and the device's listing, compared;
    // false after a reported failure (`local` still holds the folder's files
    // when it could be read).
    bool Plan(std::vector<SyncPlan::LocalFile>& local, std::vector<SyncPlan::Entry>& plan);

    // Carries out one entry of the plan; its result code.
    uint32_t Carry(const SyncPlan::Entry& entry);
    uint32_t Send(const SyncPlan::Entry& entry);
    uint32_t Remove(const SyncPlan::Entry& entry);
    // Reports a file done (or, with --dry-run, what would be done), and
    // records it.
    void Done(const SyncPlan::Entry& entry, std::optional<uint64_t> bytes, const std::string& text,
              const Reporter::Action& action, RecordLog::Entry& record);
    // Reports a failure of one file and records it; returns its result code.
    uint32_t Failed(const SyncPlan::Entry& entry, const Reporter::Failure& failure,
                    const Reporter::Action& action, RecordLog::Entry& record);
    // Counts and records a failure that was reported already.
    uint32_t RecordFailure(const Reporter::Failure& failure, const Reporter::Action& action,
                           RecordLog::Entry& record);
    // Records an entry the run ended before, with the result that ended it.
    void RecordNotTried(const SyncPlan::Entry& entry, uint32_t result);
    RecordLog::Entry StartRecord(const SyncPlan::Entry& entry) const;
    void Summary() const;

    const CommandLine& m_line;
    Reporter& m_reporter;
    ProgressBar& m_bar;
    DeviceCommands& m_device;

    // When the file in hand was started, for its record's duration.
    std::chrono::steady_clock::time_point m_start;
    // What the run did (or, with --dry-run, would do).
    std::size_t m_copied = 0;
    std::size_t m_replaced = 0;
    std::size_t m_unchanged = 0;
    std::size_t m_deleted = 0;
    std::size_t m_left = 0;
    std::size_t m_failed = 0;
    std::size_t m_notTried = 0;
};

} // namespace trelmctl
