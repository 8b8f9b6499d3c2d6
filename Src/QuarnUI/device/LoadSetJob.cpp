/*
 * Carries out the plan's steps one at a time through asynchronous link calls: Next takes the step
 * at current, Carry branches on its verdict, and each callback ends the step through Done or Fail.
 * Those fill the record, drop the staged and read-back files, advance current and call Next again.
 * Callbacks hold a Step& into steps, which only the constructor fills, so the reference stays
 * valid for the run.
 */
#include "LoadSetJob.h"

#include "DeviceLink.h"
#include "TextKeys.h"

#include "loadset/ReadBack.h"
#include "loadset/SentFile.h"

#include <QFile>

using trelm::loadset::ReadBack;
using trelm::loadset::Record;
using trelm::loadset::SentFile;
using trelm::loadset::SyncPlan;

namespace {

// The name of the program in its scratch folders (see ScratchFolder).
const char kTool[] = "quarnui";

// Failures that concern the file of one step only; any other ends the run
// (the line, the port, a cancel).
bool EndsTheRun(std::uint32_t result) {
    // Only the listed per-file results answer false and let the run go on (an unreadable local
    // file gives TRELM_ERROR_PC_FILE_IO_FAILED and moves to the next step); any other code,
    // unknown ones included, ends the run.
    switch (result) {
    case TRELM_ERROR_BAD_PARAMETERS:
    case TRELM_ERROR_DEVICE_ERROR:
    case TRELM_ERROR_PC_FILENAME_INVALID:
    case TRELM_ERROR_PC_FILESIZE_INVALID:
    case TRELM_ERROR_PC_FILE_IO_FAILED:
    case TRELM_ERROR_PC_FILE_READONLY_OR_HIDDEN:
    case LoadSetJob::VerifyMismatch:
        return false;
    default:
        return true;
    }
}

// A library failure in words, with the device's status when it gave one.
std::string LibraryFailure(const std::string& what, const DeviceLink::CallResult& call) {
    // The text is what, a colon and the result's name; only a device error adds the device's
    // status number in parentheses.
    std::string text = what + ": " + LoadSetJob::ResultName(call.result);
    if (call.result == TRELM_ERROR_DEVICE_ERROR) {
        text += " (device status " + std::to_string(call.deviceError) + ")";
    }
    return text;
}

QByteArray Local(const std::string& path) {
    return QByteArray::fromStdString(path);
}

} // namespace

LoadSetJob::LoadSetJob(JobHost& host, const std::vector<SyncPlan::Entry>& plan, bool verify,
                       QObject* parent)
    : DeviceJob(host, parent), verify(verify) {
    // SyncPlan::Steps gives the run's order; a record starts with the local path when there is a
    // local file, else the device name, and the size of whichever side exists.
    for (const SyncPlan::Entry* entry : SyncPlan::Steps(plan)) {
        Step step;
        step.entry = *entry;
        step.record.file = entry->local ? entry->local->path : entry->name;
        step.record.deviceName = entry->name;
        if (entry->local) {
            step.record.size = entry->local->size;
        } else if (entry->device) {
            step.record.size = entry->device->size;
        }
        steps.push_back(std::move(step));
    }
}

LoadSetJob::~LoadSetJob() = default;

const char* LoadSetJob::ResultName(std::uint32_t result) {
    if (result == TRELM_OK) {
        return "TRELM_OK";
    }
    // Checked before the table, so 20 keeps the program's own name whatever the table holds there;
    // a code past the table's end gets the unknown name.
    if (result == VerifyMismatch) {
        return VerifyMismatchName;
    }
    if (result < std::size(TextKeys::RESULT_CODE_NAMES)) {
        return TextKeys::RESULT_CODE_NAMES[result];
    }
    return "TRELM_ERROR_UNKNOWN";
}

void LoadSetJob::Run() {
    current = 0;
    Next();
}

void LoadSetJob::Next() {
    // The end is checked before the cancel flag, so a cancel after the last step still finishes as
    // done or failed; a failed run reports the first failure's code.
    if (current >= steps.size()) {
        if (failed > 0) {
            Finish(Outcome::Failed, static_cast<int>(firstFailure));
        } else {
            Finish(Outcome::Done);
        }
        return;
    }
    // Cancelling is seen here only between steps; a call that itself ends with
    // TRELM_ERROR_FILE_TRANSFER_CANCELLED is handled in Fail.
    if (IsCancelled()) {
        EndRun(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED);
        return;
    }
    Step& step = steps[current];
    stepStart = std::chrono::steady_clock::now();
    emit StepStarted(static_cast<int>(current), static_cast<int>(steps.size()),
                     QString::fromStdString(step.entry.name));
    Carry(step);
}

void LoadSetJob::Carry(Step& step) {
    using V = SyncPlan::Verdict;
    // Unchanged, Leave and DeviceOnly end without a call, so Done runs inside Carry and Next
    // follows at once; CannotCopy fails with the plan's own refusal code and reason.
    switch (step.entry.verdict) {
    case V::Unchanged:
        Done(step, "unchanged");
        return;
    case V::Leave:
        Done(step, "left");
        return;
    case V::DeviceOnly:
        Done(step, "left");
        return;
    case V::CannotCopy:
        Fail(step, step.entry.refusal, "not copied to the device: " + step.entry.why);
        return;
    case V::Delete:
        Remove(step);
        return;
    case V::Copy:
    case V::Replace:
        Send(step);
        return;
    }
}

void LoadSetJob::Remove(Step& step) {
    Link().DeleteFile(Local(step.entry.name), false, this,
                      [this, &step](const DeviceLink::CallResult& call) {
                          if (call.Ok()) {
                              Done(step, "deleted");
                          } else {
                              Fail(step, call.result, LibraryFailure("deleting failed", call));
                          }
                      });
}

void LoadSetJob::Send(Step& step) {
    // The bytes are read and staged before anything changes on the device:
    // a file that cannot be read is never the reason a device file is gone.
    staged = std::make_unique<SentFile>(kTool);
    std::string error;
    // Take settles the step before any device call: Failed and LeftToLibrary both fail it here, so
    // a replacement never deletes the old copy for a file that cannot be sent.
    switch (staged->Take(step.entry.local->path, error)) {
    case SentFile::Outcome::Failed:
        Fail(step, TRELM_ERROR_PC_FILE_IO_FAILED, error);
        return;
    case SentFile::Outcome::LeftToLibrary:
        Fail(step, TRELM_ERROR_PC_FILENAME_INVALID,
             step.entry.local->path + " is no longer a regular file of at most 65535 bytes");
        return;
    case SentFile::Outcome::Staged:
        break;
    }
    // The record's size and hash come from the staged bytes, not the plan, so they describe
    // exactly what is copied and later compared.
    step.record.size = staged->Bytes().size();
    step.record.sha256 = staged->Sha256Hex();
    if (step.entry.verdict != SyncPlan::Verdict::Replace) {
        CopyStaged(step, 0);
        return;
    }
    // The new copy keeps the old one's marks (hidden stays hidden).
    const std::uint32_t attribute = step.entry.device->attr & 0xFFu;
    // The copy starts only in this callback, after the delete succeeded, with the old attributes
    // cut to their low eight bits (0x0123 gives 0x23).
    Link().DeleteFile(Local(step.entry.name), false, this,
                      [this, &step, attribute](const DeviceLink::CallResult& call) {
                          if (!call.Ok()) {
                              Fail(step, call.result,
                                   LibraryFailure("not replaced: deleting the old copy on the "
                                                  "device failed",
                                                  call));
                              return;
                          }
                          CopyStaged(step, attribute);
                      });
}

void LoadSetJob::CopyStaged(Step& step, std::uint32_t attribute) {
    const bool replace = step.entry.verdict == SyncPlan::Verdict::Replace;
    // The staged copy's path is sent rather than the original, so a change to the original after
    // staging does not reach the device; a plain copy passes attribute 0.
    Link().CopyToDevice(
        Local(staged->SendPath()), attribute, this,
        [this, &step, replace](const DeviceLink::CallResult& call) {
            if (!call.Ok()) {
                // After the old copy was deleted, the device lacks the file
                // now: the message says so.
                Fail(step, call.result,
                     LibraryFailure(replace ? "the old copy on the device was deleted, but "
                                              "copying the new one failed, so the device has no " +
                                                  step.entry.name + " now"
                                            : std::string("copying to the device failed"),
                                    call));
                return;
            }
            // With verify on, the step counts as sent only after the read-back matches; staged
            // lives until Done or Fail, so Verify can still compare against its bytes.
            if (verify) {
                Verify(step);
                return;
            }
            ++sent;
            Done(step, replace ? "replaced" : "copied");
        });
}

void LoadSetJob::Verify(Step& step) {
    emit Verifying(static_cast<int>(current), QString::fromStdString(step.entry.name));
    // Each step gets a fresh read-back target; if it cannot be set up, the step fails as a local
    // I/O error before anything is read from the device.
    readBack = std::make_unique<ReadBack>(kTool);
    if (!readBack->Ok()) {
        step.record.verify = "error";
        Fail(step, TRELM_ERROR_PC_FILE_IO_FAILED, "verify: " + readBack->Error());
        return;
    }
    Link().CopyFromDevice(
        Local(step.entry.name), Local(readBack->CopyPath()), this,
        [this, &step](const DeviceLink::CallResult& call) {
            const bool replace = step.entry.verdict == SyncPlan::Verdict::Replace;
            if (!call.Ok()) {
                step.record.verify = "error";
                Fail(step, call.result,
                     LibraryFailure("verify: reading " + step.entry.name + " back failed", call));
                return;
            }
            std::string actual;
            if (!readBack->Take(actual)) {
                step.record.verify = "error";
                Fail(step, TRELM_ERROR_PC_FILE_IO_FAILED,
                     "verify: the copy read back cannot be read");
                return;
            }
            const std::string difference = ReadBack::Difference(staged->Bytes(), actual);
            // A non-empty difference fails the step with VerifyMismatch, which does not end the
            // run.
            if (!difference.empty()) {
                step.record.verify = "failed";
                Fail(step, VerifyMismatch,
                     "verify: the device's " + step.entry.name +
                         " is not what was copied: " + difference);
                return;
            }
            step.record.verify = "passed";
            ++sent;
            Done(step, replace ? "replaced" : "copied");
        });
}

void LoadSetJob::Done(Step& step, const char* outcome) {
    step.record.outcome = outcome;
    step.record.result = TRELM_OK;
    step.record.resultName = ResultName(TRELM_OK);
    step.record.duration = std::chrono::steady_clock::now() - stepStart;
    step.ended = true;
    staged.reset();
    readBack.reset();
    emit StepEnded(static_cast<int>(current));
    ++current;
    Next();
}

void LoadSetJob::Fail(Step& step, std::uint32_t result, const std::string& message) {
    // Only the first failure sets firstFailure (failed goes from 0 to 1 there): failures with
    // codes 7 then 5 finish the run with 7.
    if (failed++ == 0) {
        firstFailure = result;
    }
    step.record.outcome = "failed";
    step.record.result = result;
    step.record.resultName = ResultName(result);
    step.record.message = message;
    step.record.duration = std::chrono::steady_clock::now() - stepStart;
    step.ended = true;
    step.failed = true;
    staged.reset();
    readBack.reset();
    emit StepEnded(static_cast<int>(current));
    // current moves past the failed step before EndRun, so only the steps after it are recorded as
    // not tried.
    ++current;
    if (result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
        EndRun(Outcome::Cancelled, static_cast<int>(result));
    } else if (EndsTheRun(result)) {
        EndRun(Outcome::Failed, static_cast<int>(result));
    } else {
        Next();
    }
}

void LoadSetJob::EndRun(Outcome outcome, int result) {
    // From Next, current is the first untried step; from Fail, it is the one after the failed
    // step. Each remaining step gets a not-tried record with the run-ending result and its own
    // StepEnded before Finish.
    for (; current < steps.size(); ++current) {
        Step& step = steps[current];
        Record::NotTried(step.record, static_cast<std::uint32_t>(result),
                         ResultName(static_cast<std::uint32_t>(result)));
        step.ended = true;
        emit StepEnded(static_cast<int>(current));
    }
    Finish(outcome, result);
}
