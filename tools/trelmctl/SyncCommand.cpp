/*
 * Carries out sync and diff. Plan reads the local folder, connects, reads the device's extended
 * listing and lets SyncPlan::Compare give every name a verdict. Sync walks SyncPlan::Steps in
 * order, and Carry sends each entry by verdict to Done, Failed, Remove or Send. Each outcome is
 * reported through Reporter and, except on a dry run, recorded through DeviceCommands::Record,
 * with a duration measured from the m_start that Carry sets. The counters feed Summary. Diff
 * prints the same plan as a table or as JSON objects and records nothing.
 */
#include "SyncCommand.h"

#include "CancelSignal.h"
#include "DeviceListing.h"
#include "PrintableName.h"
#include "ResultNames.h"
#include "TransferProgress.h"
#include "loadset/SentFile.h"

#include <algorithm>
#include <cstdio>
#include <trelm.h>

namespace trelmctl {

namespace {

std::string Bytes(uint64_t size) {
    return std::to_string(size) + " bytes";
}

// The name a line shows: the local file's own, else the device's.
std::string ShownName(const SyncPlan::Entry& entry) {
    return entry.local ? entry.local->name : entry.name;
}

std::string Count(std::size_t count, const char* what) {
    return std::to_string(count) + " " + what;
}

} // namespace

SyncCommand::SyncCommand(const CommandLine& line, Reporter& reporter, ProgressBar& bar,
                         DeviceCommands& device)
    : m_line(line), m_reporter(reporter), m_bar(bar), m_device(device) {}

// On an unreadable folder `local` is cleared, so Sync then records no files.
bool SyncCommand::Plan(std::vector<SyncPlan::LocalFile>& local,
                       std::vector<SyncPlan::Entry>& plan) {
    std::string error;
    if (!SyncPlan::ReadFolder(m_line.operands.front(), local, error)) {
        local.clear();
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_PC_FILENAME_INVALID, error));
        return false;
    }
    if (!m_device.Connect(false)) {
        return false;
    }
    // The extended listing: a hidden device file holds its name too.
    std::vector<TRELM_FILE_INFO> listing;
    Reporter::Failure failure;
    if (DeviceListing::Read(1, listing, failure) != TRELM_OK) {
        m_reporter.Failed(m_line.commandName, failure);
        return false;
    }
    std::vector<SyncPlan::DeviceFile> device;
    for (const TRELM_FILE_INFO& info : listing) {
        device.push_back({DeviceListing::Name(info), info.FileSize, info.LastWriteTime, info.Attr});
    }
    // --delete is passed on to Compare, which applies it to the device files the folder lacks.
    plan = SyncPlan::Compare(local, device, m_line.deleteExtra);
    return true;
}

void SyncCommand::Sync() {
    std::vector<SyncPlan::LocalFile> local;
    std::vector<SyncPlan::Entry> plan;
    if (!Plan(local, plan)) {
        // Nothing was tried; each file of the folder is recorded so.
        for (const SyncPlan::LocalFile& file : local) {
            SyncPlan::Entry entry;
            entry.name = SyncPlan::DeviceName(file.name);
            entry.local = file;
            RecordNotTried(entry, static_cast<uint32_t>(m_reporter.ExitStatus()));
        }
        return;
    }

    // Steps returns pointers into `plan`, which therefore lives until the loop ends.
    const std::vector<const SyncPlan::Entry*> steps = SyncPlan::Steps(plan);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        uint32_t stop = TRELM_OK;
        // A cancel counts as a failure of this file; the files after it are counted as not tried.
        if (m_device.CancelledBetweenFiles(ShownName(*steps[i]))) {
            ++m_failed;
            stop = TRELM_ERROR_FILE_TRANSFER_CANCELLED;
            RecordNotTried(*steps[i], stop);
        } else if (const uint32_t result = Carry(*steps[i]);
                   result != TRELM_OK && DeviceCommands::EndsTheRun(result)) {
            stop = result;
        } else {
            continue;
        }
        // The run ends here; the files not reached are recorded as not tried.
        for (++i; i < steps.size(); ++i) {
            RecordNotTried(*steps[i], stop);
            ++m_notTried;
        }
        break;
    }
    Summary();
}

RecordLog::Entry SyncCommand::StartRecord(const SyncPlan::Entry& entry) const {
    RecordLog::Entry record;
    // The local path is preferred as the record's file; a device-only entry falls back to its
    // device name. Send later overwrites the size with the staged one.
    record.file = entry.local ? entry.local->path : entry.name;
    record.deviceName = entry.name;
    if (entry.local) {
        record.size = entry.local->size;
    } else if (entry.device) {
        record.size = entry.device->size;
    }
    return record;
}

void SyncCommand::Done(const SyncPlan::Entry& entry, std::optional<uint64_t> bytes,
                       const std::string& text, const Reporter::Action& action,
                       RecordLog::Entry& record) {
    m_reporter.FileDone(m_line.commandName, ShownName(entry), bytes, ShownName(entry) + ": " + text,
                        action);
    // A dry run is reported but never recorded; the record's outcome is the action's name, such as
    // "copied" or "left".
    if (!action.dryRun) {
        record.outcome = action.name;
        record.duration = std::chrono::steady_clock::now() - m_start;
        m_device.Record(record);
    }
}

uint32_t SyncCommand::Failed(const SyncPlan::Entry& entry, const Reporter::Failure& failure,
                             const Reporter::Action& action, RecordLog::Entry& record) {
    m_reporter.FileFailed(m_line.commandName, ShownName(entry), failure, action);
    return RecordFailure(failure, action, record);
}

uint32_t SyncCommand::RecordFailure(const Reporter::Failure& failure,
                                    const Reporter::Action& action, RecordLog::Entry& record) {
    // Counted even on a dry run, so a CannotCopy entry shows as failed in the dry-run summary too.
    ++m_failed;
    if (!action.dryRun) {
        record.outcome = "failed";
        record.result = failure.result;
        record.message = Reporter::FailureText(failure);
        record.duration = std::chrono::steady_clock::now() - m_start;
        m_device.Record(record);
    }
    return failure.result;
}

// Counters are left to the callers.
void SyncCommand::RecordNotTried(const SyncPlan::Entry& entry, uint32_t result) {
    RecordLog::Entry record = StartRecord(entry);
    RecordLog::NotTried(record, result);
    m_device.Record(record);
}

uint32_t SyncCommand::Carry(const SyncPlan::Entry& entry) {
    using V = SyncPlan::Verdict;
    // Set before any device call, so a record's duration covers the whole entry, including a
    // replace's delete.
    m_start = std::chrono::steady_clock::now();
    const bool dry = m_line.dryRun;
    RecordLog::Entry record = StartRecord(entry);
    switch (entry.verdict) {
    case V::Unchanged:
        ++m_unchanged;
        // Unchanged entries have a local file, whose size is reported.
        Done(entry, entry.local->size, "unchanged", {"unchanged", {}, dry}, record);
        return TRELM_OK;
    case V::Leave:
        ++m_left;
        Done(entry, std::nullopt,
             std::string(dry ? "would be left" : "left") + " on the device (" + entry.why + ")",
             {dry ? "leave" : "left", entry.why, dry}, record);
        return TRELM_OK;
    case V::CannotCopy:
        // No device call is made: the refusal code chosen by the plan becomes the failure's
        // result, under "replace" when the device has the file, else "copy".
        return Failed(entry,
                      Reporter::Local(entry.refusal, "not copied to the device: " + entry.why),
                      {entry.device ? "replace" : "copy", {}, dry}, record);
    case V::Delete:
        return Remove(entry);
    case V::Copy:
    case V::Replace:
        return Send(entry);
    case V::DeviceOnly:
        // Device-only files are not touched, reported, counted or recorded.
        break;
    }
    return TRELM_OK;
}

uint32_t SyncCommand::Remove(const SyncPlan::Entry& entry) {
    RecordLog::Entry record = StartRecord(entry);
    // On a dry run the entry is counted as deleted although nothing is removed.
    if (m_line.dryRun) {
        ++m_deleted;
        Done(entry, std::nullopt, "would be deleted", {"delete", {}, true}, record);
        return TRELM_OK;
    }
    const uint32_t result = TRELM_DeleteFile(entry.name.c_str(), 0);
    if (result != TRELM_OK) {
        // The library's result is returned so Sync can decide whether the run ends.
        return Failed(entry, Reporter::FromLibrary(result), {"delete", {}, false}, record);
    }
    ++m_deleted;
    Done(entry, std::nullopt, "deleted", {"deleted", {}, false}, record);
    return TRELM_OK;
}

uint32_t SyncCommand::Send(const SyncPlan::Entry& entry) {
    const bool replace = entry.verdict == SyncPlan::Verdict::Replace;
    const std::string& command = m_line.commandName;
    const std::string name = ShownName(entry);
    // If `why` were "size", the line ends "; the device's differed in size)".
    const std::string differs = replace ? "; the device's differed in " + entry.why : std::string();
    RecordLog::Entry record = StartRecord(entry);
    // A dry run reads nothing: the size shown comes from the plan.
    if (m_line.dryRun) {
        ++(replace ? m_replaced : m_copied);
        Done(entry, entry.local->size,
             std::string(replace ? "would be replaced (" : "would be copied (") +
                 Bytes(entry.local->size) + differs + ")",
             {replace ? "replace" : "copy", entry.why, true}, record);
        return TRELM_OK;
    }
    const Reporter::Action action{replace ? "replaced" : "copied", entry.why, false};

    // The bytes are read and staged before anything changes on the device:
    // a file that cannot be read is never the reason a device file is gone.
    trelm::loadset::SentFile sent(DeviceCommands::kToolName);
    std::string error;
    switch (sent.Take(entry.local->path, error)) {
    // The file could not be read or staged, so the device is not touched.
    case trelm::loadset::SentFile::Outcome::Failed:
        return Failed(entry, Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, error), action, record);
    case trelm::loadset::SentFile::Outcome::LeftToLibrary:
        // The file changed since the plan was made, so it is reported as invalid rather than sent.
        return Failed(entry,
                      Reporter::Local(TRELM_ERROR_PC_FILENAME_INVALID,
                                      entry.local->path +
                                          " is no longer a regular file of at most 65535 bytes"),
                      action, record);
    case trelm::loadset::SentFile::Outcome::Staged:
        break;
    }
    // The staged bytes are what counts: their size and SHA-256 go into the record, even when the
    // file grew or shrank since the plan.
    const uint64_t size = sent.Bytes().size();
    record.size = size;
    record.sha256 = sent.Sha256Hex();

    // A new file is copied with attribute 0; a replacement keeps the low 8 bits of the old copy's
    // attribute.
    uint32_t attribute = 0;
    if (replace) {
        // The new copy keeps the old one's marks (hidden stays hidden).
        attribute = entry.device->attr & 0xFFu;
        // If this delete fails, the old copy is still on the device and nothing is copied.
        const uint32_t deleted = TRELM_DeleteFile(entry.name.c_str(), 0);
        if (deleted != TRELM_OK) {
            return Failed(
                entry,
                Reporter::FromLibrary(deleted, "not replaced: deleting the old copy on the "
                                               "device failed: " +
                                                   std::string(ResultNames::Describe(deleted))),
                action, record);
        }
    }
    uint32_t result = TRELM_OK;
    {
        // The block ends the progress object's lifetime before any result line is printed.
        TransferProgress progress(m_reporter, m_bar, command, name, size);
        // The staged copy is sent, so the bytes that were hashed and are later verified are
        // exactly the ones sent.
        result = TRELM_CopyFileToDeviceWithProgress(sent.SendPath().c_str(), attribute,
                                                    TransferProgress::Callback);
    }
    if (result != TRELM_OK) {
        // After the old copy was deleted, the device now lacks the file: the
        // message says so.
        const std::string detail =
            replace ? "the old copy on the device was deleted, but copying the new one failed, "
                      "so the device has no " +
                          entry.name + " now: " + ResultNames::Describe(result)
                    : std::string();
        return Failed(entry, Reporter::FromLibrary(result, detail), action, record);
    }
    if (m_line.verify) {
        // The read-back is compared with the staged bytes; `verify` goes into the record whatever
        // the outcome.
        const Reporter::Failure verified = m_device.Verify(name, entry.name, sent.Bytes(), action);
        record.verify = RecordLog::VerifyOutcome(verified.result);
        if (verified.result != TRELM_OK) {
            // Verify has reported it.
            return RecordFailure(verified, action, record);
        }
    }
    // A file is counted as copied or replaced only after the copy, and the verification if asked
    // for, succeeded.
    ++(replace ? m_replaced : m_copied);
    Done(entry, size,
         std::string(replace ? "replaced (" : "copied (") + Bytes(size) +
             (m_line.verify ? ", verified" : "") + differs + ")",
         action, record);
    return TRELM_OK;
}

void SyncCommand::Summary() const {
    const bool dry = m_line.dryRun;
    // JSON always gets the counts, even with --quiet.
    if (m_reporter.Json()) {
        JsonLine line("sync");
        line.Add("dryRun", dry)
            .Add("copied", static_cast<int64_t>(m_copied))
            .Add("replaced", static_cast<int64_t>(m_replaced))
            .Add("unchanged", static_cast<int64_t>(m_unchanged))
            .Add("deleted", static_cast<int64_t>(m_deleted))
            .Add("left", static_cast<int64_t>(m_left))
            .Add("failed", static_cast<int64_t>(m_failed))
            .Add("notTried", static_cast<int64_t>(m_notTried));
        m_reporter.Emit(line);
        return;
    }
    // Text mode with --quiet prints the summary only when some file failed.
    if (m_reporter.Quiet() && m_failed == 0) {
        return;
    }
    std::string text =
        dry ? "sync --dry-run: " + Count(m_copied, "to copy") + ", " +
                  Count(m_replaced, "to replace") + ", " + Count(m_unchanged, "unchanged") + ", " +
                  Count(m_deleted, "to delete") + ", " + Count(m_left, "to leave") + ", " +
                  Count(m_failed, "failed")
            : "sync: " + Count(m_copied, "copied") + ", " + Count(m_replaced, "replaced") + ", " +
                  Count(m_unchanged, "unchanged") + ", " + Count(m_deleted, "deleted") + ", " +
                  Count(m_left, "left") + ", " + Count(m_failed, "failed");
    // Not tried is shown only when the run ended early; a dry run adds "; nothing was sent".
    if (m_notTried > 0) {
        text += ", " + Count(m_notTried, "not tried");
    }
    m_reporter.Print(dry ? text + "; nothing was sent" : text);
}

void SyncCommand::Diff() {
    std::vector<SyncPlan::LocalFile> local;
    std::vector<SyncPlan::Entry> plan;
    // Plan has already reported its failure; Diff records nothing.
    if (!Plan(local, plan)) {
        return;
    }
    const auto verdictText = [](const SyncPlan::Entry& entry) {
        using V = SyncPlan::Verdict;
        switch (entry.verdict) {
        case V::Replace:
        case V::Leave:
            return std::string(SyncPlan::VerdictName(entry.verdict)) + " (" + entry.why + ")";
        case V::CannotCopy:
            return "cannot copy: " + entry.why;
        case V::DeviceOnly:
            return std::string("device only");
        default:
            return std::string(SyncPlan::VerdictName(entry.verdict));
        }
    };
    // The name column is as wide as the longest name (local names may be
    // longer than the device allows).
    int width = 12;
    for (const SyncPlan::Entry& entry : plan) {
        width = std::max(width, static_cast<int>(PrintableName::Escaped(ShownName(entry)).size()));
    }
    if (!m_reporter.Json()) {
        char header[160];
        std::snprintf(header, sizeof header, "%-*s  %10s  %-19s  %11s  %-19s  %s", width, "NAME",
                      "LOCAL SIZE", "LOCAL TIME", "DEVICE SIZE", "DEVICE TIME", "VERDICT");
        m_reporter.Print(header);
    }
    for (const SyncPlan::Entry& entry : plan) {
        // Text mode separates date and time with a space; JSON uses 'T'.
        const std::string localTime =
            entry.local ? DeviceListing::TimeText(SyncPlan::LocalTime(entry.local->modified), ' ')
                        : std::string();
        const std::string deviceTime =
            entry.device ? DeviceListing::TimeText(entry.device->modified, ' ') : std::string();
        if (m_reporter.Json()) {
            JsonLine line("diff");
            line.Add("name", ShownName(entry)).Add("deviceName", entry.name);
            if (entry.local) {
                line.Add("localSize", static_cast<int64_t>(entry.local->size))
                    .Add("localModified",
                         DeviceListing::TimeText(SyncPlan::LocalTime(entry.local->modified), 'T'));
            } else {
                // Absent sides are written as null, so every diff object has the same keys.
                line.AddNull("localSize").AddNull("localModified");
            }
            if (entry.device) {
                line.Add("deviceSize", entry.device->size)
                    .Add("deviceModified", DeviceListing::TimeText(entry.device->modified, 'T'))
                    .Add("deviceAttr", entry.device->attr);
            } else {
                line.AddNull("deviceSize").AddNull("deviceModified").AddNull("deviceAttr");
            }
            line.Add("verdict", SyncPlan::VerdictName(entry.verdict));
            if (entry.why.empty()) {
                line.AddNull("why");
            } else {
                line.Add("why", entry.why);
            }
            m_reporter.Emit(line);
            continue;
        }
        char row[512];
        // The temporary strings from to_string live until snprintf returns, so their c_str()
        // pointers are valid here.
        std::snprintf(row, sizeof row, "%-*s  %10s  %-19s  %11s  %-19s  %s", width,
                      PrintableName::Escaped(ShownName(entry)).c_str(),
                      entry.local ? std::to_string(entry.local->size).c_str() : "-",
                      entry.local ? localTime.c_str() : "-",
                      entry.device ? std::to_string(entry.device->size).c_str() : "-",
                      entry.device ? deviceTime.c_str() : "-", verdictText(entry).c_str());
        m_reporter.Print(row);
    }
}

} // namespace trelmctl
