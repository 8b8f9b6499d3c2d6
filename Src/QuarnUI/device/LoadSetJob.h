#pragma once

#include "DeviceJob.h"

#include "loadset/Record.h"
#include "loadset/SyncPlan.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace trelm::loadset {
class ReadBack;
class SentFile;
} // namespace trelm::loadset

// Makes a device hold a load set: carries out a sync plan (the verdicts of
// the folder's files against the device's listing, see SyncPlan) one step
// after the other: deletions first, then the copies of files the device
// lacks, the replacements of files it holds with another size or time (the
// old copy deleted, the new one copied with the old one's marks), each copy
// read back and compared when asked. Unchanged files are left alone.
//
// Every step gets its record (the same object trelmctl's --record writes),
// with the SHA-256 of the bytes sent: the file is read once and staged, so
// what is copied, hashed and compared is one and the same. A step that
// fails for its own file (the device refused it, a local file that cannot
// be read, a read-back that differs) does not stop the others; one that
// fails on the line ends the run, and the steps after it are recorded as
// not tried. The job is done when every step was carried out, failed when
// one failed, cancelled when the user stopped it.
class LoadSetJob : public DeviceJob {
    Q_OBJECT

public:
    // A read-back that differs from what was sent: the result code and name
    // trelmctl's records use for it.
    static constexpr std::uint32_t VerifyMismatch = 20;
    static constexpr char VerifyMismatchName[] = "TRELMCTL_VERIFY_FAILED";

    struct Step {
        trelm::loadset::SyncPlan::Entry entry;
        // Filled in once the step has ended.
        trelm::loadset::Record::Entry record;
        bool ended = false;
        bool failed = false;
    };

    LoadSetJob(JobHost& host, const std::vector<trelm::loadset::SyncPlan::Entry>& plan, bool verify,
               QObject* parent = nullptr);
    ~LoadSetJob() override;

    // The steps in the order they are carried out.
    const std::vector<Step>& Steps() const { return steps; }
    // How many steps sent a file (copied or replaced), and how many failed.
    int SentCount() const { return sent; }
    int FailedCount() const { return failed; }
    // The name of a library result as records give it ("TRELM_OK").
    static const char* ResultName(std::uint32_t result);

signals:
    // Step `index` of `count` begins: its file goes to the device (or is
    // deleted there).
    void StepStarted(int index, int count, const QString& name);
    // The file of step `index` is being read back.
    void Verifying(int index, const QString& name);
    // Step `index` has ended; its record is filled in.
    void StepEnded(int index);

protected:
    void Run() override;

private:
    void Next();
    void Carry(Step& step);
    void Remove(Step& step);
    void Send(Step& step);
    void CopyStaged(Step& step, std::uint32_t attribute);
    void Verify(Step& step);
    // Ends the step with `outcome` ("copied", "deleted", ...).
    void Done(Step& step, const char* outcome);
    // Ends the step as failed with the library's `result` (or the program's
    // own, VerifyMismatch) and the reason in words.
    void Fail(Step& step, std::uint32_t result, const std::string& message);
    // The run ends before the steps after `current`: they were not tried.
    void EndRun(Outcome outcome, int result);

    std::vector<Step> steps;
    bool verify = false;
    std::size_t current = 0;
    int sent = 0;
    int failed = 0;
    std::uint32_t firstFailure = TRELM_OK;
    std::chrono::steady_clock::time_point stepStart;
    std::unique_ptr<trelm::loadset::SentFile> staged;
    std::unique_ptr<trelm::loadset::ReadBack> readBack;
};
