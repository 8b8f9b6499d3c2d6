// sync FOLDER and diff FOLDER against the emulator: what is copied, replaced,
// left alone and deleted, that a file copied once compares equal afterwards
// (time zones with daylight saving, the repeated autumn hour, years the
// listing clamps, fractions of a second), --dry-run, and a device that
// refuses in the middle.
#include "CliEmulatorTest.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace {

// Central European time with its daylight-saving rule, written out so that
// no time zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets only the modification time: the first entry is the access time, left as it is by
// UTIME_OMIT, and the second gives the new mtime to the nanosecond. A failed call stops the
// calling test.
void SetModified(const std::filesystem::path& path, std::time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

class CliSyncTest : public CliEmulatorTest {
protected:
    // Runs the tool with TZ set only for this child process, so the tool converts local file times
    // in the given zone while the test process keeps its own zone.
    cli::test::CliResult RunIn(const std::string& tz, const std::vector<std::string>& args) {
        cli::test::CliRunner runner;
        Prepare(runner);
        runner.SetEnv("TZ", tz);
        return runner.Run(args);
    }

    // file -> "copied", "unchanged", ... or "failed:CODE", from the result
    // objects of a --json run; the run's "sync" summary in `summary`.
    static std::map<std::string, std::string> Actions(const cli::test::CliResult& result,
                                                      QJsonObject* summary = nullptr) {
        // The keys are the local file names as the tool reports them (for example "B.DAT", not the
        // device's "b.dat"), so std::map comparisons in the tests are independent of output order.
        std::map<std::string, std::string> actions;
        const auto lines = JsonLines(result);
        for (const QJsonObject& line : OfType(lines, "result")) {
            const std::string file = line.value("file").toString().toStdString();
            // A second result object for the same file fails the test rather than silently
            // overwriting the first.
            EXPECT_EQ(actions.count(file), 0u) << "one result per file: " << file;
            // A failed result is recorded with the numeric "result" field, for example a device
            // status 9 gives "failed:9", so tests can tell device refusals from other failures.
            actions[file] = line.value("ok").toBool()
                                ? line.value("action").toString().toStdString()
                                : "failed:" + std::to_string(line.value("result").toInt());
        }
        // Each --json sync run must end with exactly one "sync" summary object. When the caller
        // asked for it and none exists, `summary` is left untouched.
        const auto summaries = OfType(lines, "sync");
        EXPECT_EQ(summaries.size(), 1u) << result.out;
        if (summary != nullptr && !summaries.empty()) {
            *summary = summaries.front();
        }
        return actions;
    }

    // Counts are cumulative over all runs in a test until device.resetCounters(), so tests
    // snapshot them before a run and compare differences.
    uint64_t Count(uint16_t code) const { return device.requestCount(code); }
};

TEST_F(CliSyncTest, FirstSyncCopiesEverythingAndTheSecondNothing) {
    // Pattern(n, seed) gives n bytes of content. Different seeds keep the files distinguishable on
    // the device.
    WriteLocal("load/a.cfg", Pattern(250, 1));
    WriteLocal("load/B.DAT", Pattern(1000, 2)); // the device keeps the name in lower case
    WriteLocal("load/empty.txt", "");
    // Neither the dot file nor the subfolder is synced, which is why only three results and three
    // device files are expected.
    WriteLocal("load/.swap", "editor scratch"); // hidden: not the folder's content
    WriteLocal("load/sub/x.cfg", "a folder of its own");

    const auto first = Run({"--json", "sync", "load"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(Actions(first),
              (std::map<std::string, std::string>{
                  {"a.cfg", "copied"}, {"B.DAT", "copied"}, {"empty.txt", "copied"}}));
    EXPECT_EQ(DeviceContent("a.cfg"), Pattern(250, 1));
    // The device file is looked up by its lower-case name, while the result above is keyed by the
    // local "B.DAT".
    EXPECT_EQ(DeviceContent("b.dat"), Pattern(1000, 2));
    ASSERT_TRUE(device.file("empty.txt").has_value());
    EXPECT_EQ(device.files().size(), 3u);

    // Snapshot of the creates from the first run. The second run must add none, proving
    // "unchanged" means nothing was sent.
    const auto creates = Count(devsim::cmd::CreateNvFile);
    QJsonObject summary;
    const auto second = Run({"--json", "sync", "load"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(Actions(second, &summary),
              (std::map<std::string, std::string>{
                  {"a.cfg", "unchanged"}, {"B.DAT", "unchanged"}, {"empty.txt", "unchanged"}}));
    EXPECT_EQ(summary.value("unchanged").toInt(), 3);
    EXPECT_EQ(Count(devsim::cmd::CreateNvFile), creates) << "nothing sent the second time";
    EXPECT_EQ(Count(devsim::cmd::DeleteNvFile), 0u);

    // The same run without --json prints one line per file and a one-line summary with all six
    // counters.
    const auto text = Run({"sync", "load"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("a.cfg: unchanged\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("sync: 0 copied, 0 replaced, 3 unchanged, 0 deleted, 0 left, 0 failed"),
              std::string::npos)
        << text.out;
}

TEST_F(CliSyncTest, AFileCopiedOnceComparesEqualAfterwards) {
    struct Row {
        const char* name;
        std::time_t seconds; // the modification time, UTC
        long nanoseconds;
        const char* stamp; // what the device keeps: the local calendar time
    };
    // Each UTC second count maps to the stamp through the zone rule. For example, 1688205600 is
    // 10:00 UTC on 1 July, shown as 12:00 CEST. 1698539400 and 1698543000 are 00:30 and 01:30 UTC
    // on 29 October, both shown as 02:30 local. 1679792400 is 01:00 UTC on 26 March, the moment
    // the clock jumps to 03:00. −7200 is 22:00 UTC on 31 December 1969, which is 23:00 CET.
    const Row rows[] = {
        {"summer.cfg", 1688205600, 0, "2023-07-01T12:00:00/6"},           // CEST, UTC+2
        {"winter.cfg", 1673776800, 0, "2023-01-15T11:00:00/0"},           // CET, UTC+1
        {"first.cfg", 1698539400, 0, "2023-10-29T02:30:00/0"},            // 02:30 CEST ...
        {"again.cfg", 1698543000, 0, "2023-10-29T02:30:00/0"},            // ... and 02:30 CET
        {"spring.cfg", 1679792400, 0, "2023-03-26T03:00:00/0"},           // just after the jump
        {"fraction.cfg", 1688205600, 999999999, "2023-07-01T12:00:00/6"}, // whole seconds
        {"future.cfg", 2219479200, 0, "2040-05-01T12:00:00/2"},           // the listing says 2000
        {"old.cfg", -7200, 0, "1969-12-31T23:00:00/3"},                   // the listing says 2000
    };
    // WriteLocal returns the local path. Each file's content is its own name, so the sizes differ
    // but matter to no assertion.
    for (const Row& row : rows) {
        SetModified(WriteLocal(std::string("load/") + row.name, row.name), row.seconds,
                    row.nanoseconds);
    }
    const auto first = RunIn(kCentralEurope, {"--json", "sync", "load"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    for (const Row& row : rows) {
        const auto file = device.file(row.name);
        ASSERT_TRUE(file.has_value()) << row.name;
        // Both the creation and the modification stamp on the device must carry the local
        // wall-clock time of the local mtime.
        EXPECT_EQ(file->modified.toText(), row.stamp) << row.name;
        EXPECT_EQ(file->created.toText(), row.stamp) << row.name;
    }

    const auto creates = Count(devsim::cmd::CreateNvFile);
    QJsonObject summary;
    const auto second = RunIn(kCentralEurope, {"--json", "sync", "load"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // Called only to fill `summary` and to check there is one result per file.
    Actions(second, &summary);
    // All eight rows must be unchanged, including the repeated 02:30, the dropped nanoseconds and
    // the two years the listing reports differently. Any of them coming back as "replaced" would
    // show the copied stamp and the compared stamp disagree.
    EXPECT_EQ(summary.value("unchanged").toInt(), static_cast<int>(std::size(rows))) << second.out;
    EXPECT_EQ(Count(devsim::cmd::CreateNvFile), creates);

    // The device keeps local wall-clock times: read in another zone, every
    // stamp is an hour or two off.
    const auto elsewhere = RunIn("UTC0", {"--json", "diff", "load"});
    // diff only compares, so exit 0 is expected even though every file differs.
    EXPECT_EQ(elsewhere.exitStatus, 0) << elsewhere.err;
    for (const QJsonObject& line : OfType(JsonLines(elsewhere), "diff")) {
        EXPECT_EQ(line.value("verdict").toString(), "replace")
            << line.value("name").toString().toStdString();
        EXPECT_EQ(line.value("why").toString(), "time");
    }
}

// The first sync copies all four files. Each is then altered in one way, and only the altered ones
// may be sent again.
TEST_F(CliSyncTest, AChangedFileIsReplacedAloneAndKeepsItsMarks) {
    WriteLocal("load/same.cfg", Pattern(300, 3));
    const auto sized = WriteLocal("load/sized.cfg", Pattern(300, 4));
    const auto timed = WriteLocal("load/timed.cfg", Pattern(300, 5));
    const auto hidden = WriteLocal("load/hidden.cfg", Pattern(120, 6));
    ASSERT_EQ(Run({"sync", "load"}).exitStatus, 0);
    // Attribute value 2 marks the device copy hidden. The replaced copy must keep it (checked at
    // the end).
    device.setAttributes("hidden.cfg", 2);

    // Another size with the same time stamp; the same bytes with another
    // time stamp; a hidden device file with new content.
    struct stat before {};
    // `before` holds sized.cfg's mtime from the first sync. Writing it back after the append
    // leaves the size as the only difference.
    ASSERT_EQ(::stat(sized.c_str(), &before), 0);
    std::ofstream(sized, std::ios::binary | std::ios::app) << "one line more";
    SetModified(sized, before.st_mtime);
    // Same bytes, mtime one hour earlier, so the time alone differs.
    SetModified(timed, before.st_mtime - 3600);
    std::ofstream(hidden, std::ios::binary | std::ios::trunc) << Pattern(150, 7);
    // New content of another length and an mtime a minute later: both size and time differ for the
    // hidden file.
    SetModified(hidden, before.st_mtime + 60);

    const auto creates = Count(devsim::cmd::CreateNvFile);
    const auto result = Run({"--json", "sync", "load"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Actions(result), (std::map<std::string, std::string>{{"hidden.cfg", "replaced"},
                                                                   {"same.cfg", "unchanged"},
                                                                   {"sized.cfg", "replaced"},
                                                                   {"timed.cfg", "replaced"}}));
    // Collects the "reason" field of each result. The unchanged file gets whatever the tool
    // reports, which is not asserted.
    std::map<std::string, std::string> reasons;
    for (const QJsonObject& line : OfType(JsonLines(result), "result")) {
        reasons[line.value("file").toString().toStdString()] =
            line.value("reason").toString().toStdString();
    }
    EXPECT_EQ(reasons["sized.cfg"], "size");
    EXPECT_EQ(reasons["timed.cfg"], "time");
    EXPECT_EQ(reasons["hidden.cfg"], "size and time");
    // One create per replaced file. The unchanged same.cfg adds none.
    EXPECT_EQ(Count(devsim::cmd::CreateNvFile) - creates, 3u);
    // The delete counter was never reset, and the first sync deleted nothing, so all three deletes
    // come from this run.
    EXPECT_EQ(Count(devsim::cmd::DeleteNvFile), 3u) << "each replaced file deleted first";
    EXPECT_EQ(DeviceContent("sized.cfg"), Pattern(300, 4) + "one line more");
    EXPECT_EQ(DeviceContent("hidden.cfg"), Pattern(150, 7));
    EXPECT_EQ(device.file("hidden.cfg")->attributes, 2u) << "a hidden file stays hidden";
    // The replaced copy takes the new local mtime, converted by the same Timestamp rule used for
    // the first copy.
    EXPECT_EQ(device.file("timed.cfg")->modified,
              devsim::Timestamp::fromTime(before.st_mtime - 3600));
}

TEST_F(CliSyncTest, DeleteRemovesOnlyWhatItShould) {
    WriteLocal("load/keep.cfg", "kept");
    PutDeviceFile("extra.dat", "not in the folder");
    // The last argument is the attribute value: 1 is reported as read-only and 2 as hidden in the
    // text output checked at the end.
    PutDeviceFile("boot.cfg", "read-only", 1);
    PutDeviceFile("secret.key", "hidden", 2);

    const auto plain = Run({"--json", "sync", "load"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(Actions(plain), (std::map<std::string, std::string>{{"keep.cfg", "copied"}}))
        << "without --delete the device's other files are none of sync's business";
    // Four files: keep.cfg plus the three device-only files, none of them touched.
    EXPECT_EQ(device.files().size(), 4u);

    const auto result = Run({"--json", "sync", "--delete", "load"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // With --delete, only the unmarked device-only file goes. The read-only and hidden ones are
    // reported as "left".
    EXPECT_EQ(Actions(result), (std::map<std::string, std::string>{{"boot.cfg", "left"},
                                                                   {"extra.dat", "deleted"},
                                                                   {"keep.cfg", "unchanged"},
                                                                   {"secret.key", "left"}}));
    EXPECT_FALSE(device.file("extra.dat").has_value());
    EXPECT_EQ(DeviceContent("boot.cfg"), "read-only");
    EXPECT_EQ(DeviceContent("secret.key"), "hidden");
    EXPECT_EQ(DeviceContent("keep.cfg"), "kept");
    // No delete command for write-protected files was used, so a read-only file is never forced
    // off the device.
    EXPECT_EQ(Count(devsim::cmd::DeleteWriteProtectedNvFile), 0u);

    const auto text = Run({"sync", "--delete", "load"});
    EXPECT_NE(text.out.find("boot.cfg: left on the device (read-only)"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("secret.key: left on the device (hidden)"), std::string::npos);
}

TEST_F(CliSyncTest, DryRunAndDiffSendNothing) {
    WriteLocal("load/new.cfg", Pattern(420, 8));
    const auto changed = WriteLocal("load/changed.cfg", "new content");
    WriteLocal("load/same.cfg", "same");
    WriteLocal("load/toolong.conf", "no 8.3 name");
    // The first sync exits 12 because of toolong.conf, yet the other three files are copied. The
    // later steps rely on changed.cfg and same.cfg being on the device.
    ASSERT_EQ(Run({"sync", "load"}).exitStatus, 12) << "toolong.conf cannot go";
    // Removing new.cfg from the device makes it a pending copy again.
    ASSERT_TRUE(device.removeFile("new.cfg"));
    struct stat before {};
    ASSERT_EQ(::stat(changed.c_str(), &before), 0);
    std::ofstream(changed, std::ios::binary | std::ios::app) << ", more";
    // Restoring the old mtime after the append makes size the only difference, hence "replace
    // (size)" below.
    SetModified(changed, before.st_mtime);
    PutDeviceFile("extra.dat", "only here");
    // From here on the counters count only the dry run and the diff, so the final zero checks
    // cover both.
    device.resetCounters();

    const auto dry = Run({"--json", "sync", "--dry-run", "--delete", "load"});
    // The dry run reports the same exit status a real run would give for the name that cannot go.
    EXPECT_EQ(dry.exitStatus, 12) << "the refusal is the same as for a real run";
    // A dry run reports what it would do in the imperative ("copy", "replace", "delete") instead
    // of the past forms of a real run.
    EXPECT_EQ(Actions(dry), (std::map<std::string, std::string>{{"changed.cfg", "replace"},
                                                                {"extra.dat", "delete"},
                                                                {"new.cfg", "copy"},
                                                                {"same.cfg", "unchanged"},
                                                                {"toolong.conf", "failed:12"}}));
    for (const QJsonObject& line : OfType(JsonLines(dry), "result")) {
        EXPECT_TRUE(line.value("dryRun").toBool()) << line.value("file").toString().toStdString();
    }

    const auto table = Run({"diff", "--delete", "load"});
    EXPECT_EQ(table.exitStatus, 0) << table.err;
    const std::vector<std::string> rows = table.OutLines();
    // One header row plus one row per name. The five names include the device-only extra.dat
    // because of --delete.
    ASSERT_EQ(rows.size(), 6u) << table.out;
    EXPECT_EQ(rows[0].rfind("NAME", 0), 0u) << rows[0];
    const std::map<std::string, std::string> verdicts = {
        {"changed.cfg", "replace (size)"},
        {"extra.dat", "delete"},
        {"new.cfg", "copy"},
        {"same.cfg", "unchanged"},
        {"toolong.conf", "cannot copy: the name is not 8.3"},
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The name is the first column, ending at the first space. The verdict is the row's tail.
        const std::string name = rows[i].substr(0, rows[i].find(' '));
        ASSERT_EQ(verdicts.count(name), 1u) << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - verdicts.at(name).size()), verdicts.at(name))
            << rows[i];
    }
    // Pins the column layout: the name column is padded so the 420-byte size follows after 14
    // spaces.
    EXPECT_NE(table.out.find("new.cfg              420"), std::string::npos) << table.out;

    EXPECT_EQ(Count(devsim::cmd::CreateNvFile), 0u);
    EXPECT_EQ(Count(devsim::cmd::DeleteNvFile), 0u);
    EXPECT_FALSE(device.file("new.cfg").has_value());
    EXPECT_EQ(DeviceContent("extra.dat"), "only here");
}

TEST_F(CliSyncTest, ADeviceRefusalConcernsItsFileOnly) {
    WriteLocal("load/a.cfg", Pattern(100, 9));
    WriteLocal("load/b.cfg", Pattern(100, 10));
    const auto c = WriteLocal("load/c.cfg", Pattern(100, 11));
    // A first sync puts a, b and c on the device. c is then changed, and d and e are new.
    ASSERT_EQ(Run({"sync", "load"}).exitStatus, 0);
    std::ofstream(c, std::ios::binary | std::ios::app) << "changed";
    WriteLocal("load/d.cfg", Pattern(100, 12));
    WriteLocal("load/e.cfg", Pattern(100, 13));

    // The device refuses the copy after c.cfg's old copy was deleted, and
    // refuses to create d.cfg; e.cfg still goes.
    const auto seen = Count(devsim::cmd::CreateNvFile);
    // The fault answers status 9 to the next two create requests, seen+1 and seen+2. With files
    // handled in name order, these are c.cfg's new copy (after its old copy was deleted) and
    // d.cfg. e.cfg is the third create and succeeds.
    device.addFault("CREATE_NV_FILE@" + std::to_string(seen + 1) + "-" + std::to_string(seen + 2) +
                    "=status:9");
    const auto result = Run({"--json", "sync", "load"});
    // The run's exit status is the device status from the refused creates.
    EXPECT_EQ(result.exitStatus, 9) << result.err;
    EXPECT_EQ(Actions(result), (std::map<std::string, std::string>{{"a.cfg", "unchanged"},
                                                                   {"b.cfg", "unchanged"},
                                                                   {"c.cfg", "failed:9"},
                                                                   {"d.cfg", "failed:9"},
                                                                   {"e.cfg", "copied"}}));
    // The message must say plainly that the device has lost c.cfg, since the delete succeeded
    // before the create failed.
    EXPECT_NE(result.err.find("sync c.cfg: the old copy on the device was deleted, but copying the "
                              "new one failed, so the device has no c.cfg now"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(device.file("c.cfg").has_value());
    EXPECT_FALSE(device.file("d.cfg").has_value());
    EXPECT_EQ(DeviceContent("a.cfg"), Pattern(100, 9)) << "the other files are untouched";
    EXPECT_EQ(DeviceContent("e.cfg"), Pattern(100, 13));

    // Read-only on the device: the device refuses the delete; the old copy stays.
    device.clearFaults();
    // With the faults gone, this sync restores c.cfg and d.cfg, so only a.cfg differs in the next
    // step.
    ASSERT_EQ(Run({"sync", "load"}).exitStatus, 0);
    // Attribute value 1 is read-only, which makes the device refuse the delete that a replace
    // starts with.
    device.setAttributes("a.cfg", 1);
    std::ofstream(work.Path() / "load/a.cfg", std::ios::binary | std::ios::app) << "changed";
    const auto protectedRun = Run({"sync", "load"});
    EXPECT_EQ(protectedRun.exitStatus, 9) << protectedRun.err;
    EXPECT_NE(protectedRun.err.find("not replaced: deleting the old copy on the device failed"),
              std::string::npos)
        << protectedRun.err;
    // Because the delete failed, the create was not attempted and the old content remains.
    EXPECT_EQ(DeviceContent("a.cfg"), Pattern(100, 9));
}

TEST_F(CliSyncTest, UsageAndFolderErrors) {
    struct Row {
        std::vector<std::string> args;
        int exitStatus;
        const char* message;
    };
    const Row rows[] = {
        {{"sync"}, 64, "sync needs a file name"},
        {{"sync", "a", "b"}, 64, "sync takes one operand"},
        {{"sync", "--dry-run", "--record", "r.jsonl", "load"}, 64, "--record would record nothing"},
        {{"diff", "--dry-run", "load"}, 64, "option --dry-run does not apply to diff"},
        {{"ls", "--record", "r.jsonl"}, 64, "option --record does not apply to ls"},
        {{"sync", "missing"}, 12, "cannot read the folder missing"},
        {{"put", "--record", "no/such/folder/r.jsonl", "a.cfg"}, 14, "--record: cannot open"},
    };
    // a.cfg exists, so the put row can fail only on the unopenable record path.
    WriteLocal("a.cfg", "x");
    for (const Row& row : rows) {
        const auto result = Run(row.args);
        EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    // None of the rows, including the folder and record errors, may send a create to the device.
    EXPECT_EQ(Count(devsim::cmd::CreateNvFile), 0u) << "nothing reached the device";
}

TEST_F(CliSyncTest, CtrlCStopsTheRunAndRecordsWhatWasNotTried) {
    // A slow line makes the 3000-byte copy long enough to interrupt while it is still in progress.
    device.setLineBaud(2400);
    WriteLocal("load/a.dat", Pattern(3000, 14));
    WriteLocal("load/b.dat", Pattern(100, 15));
    cli::test::CliRunner runner;
    Prepare(runner);
    runner.Start({"--json", "sync", "--record", "r.jsonl", "load"});
    // The first progress object shows the copy of a.dat has started. SIGINT is sent only then, so
    // the interrupt lands mid-transfer.
    ASSERT_TRUE(runner.WaitForOutput("\"type\":\"progress\"", std::chrono::seconds(30)));
    runner.Signal(SIGINT);
    const auto result = runner.Finish(std::chrono::seconds(60));
    // The interrupted run exits 15, and the interrupted file's result carries the same code.
    EXPECT_EQ(result.exitStatus, 15) << result.err;
    QJsonObject summary;
    EXPECT_EQ(Actions(result, &summary),
              (std::map<std::string, std::string>{{"a.dat", "failed:15"}}));
    EXPECT_EQ(summary.value("notTried").toInt(), 1);
    EXPECT_TRUE(device.files().empty()) << "the device discards the unfinished copy";
    cli::test::CliResult records;
    records.out = ReadFile(work.Path() / "r.jsonl");
    const auto lines = JsonLines(records);
    // The record file holds one line per file: the failed a.dat and the untried b.dat, which is
    // recorded with result 15.
    ASSERT_EQ(lines.size(), 2u) << records.out;
    EXPECT_EQ(lines[0].value("outcome").toString(), "failed");
    EXPECT_EQ(lines[1].value("outcome").toString(), "not-tried");
    EXPECT_EQ(lines[1].value("result").toInt(), 15);
}

// A local name with an upper-case Z, the last letter the device name lowers:
// the device keeps it lowered, and the next sync --delete and diff --delete
// find it unchanged and delete nothing.
TEST_F(CliSyncTest, UpperCaseZNamesAreUnchangedTheSecondTime) {
    // Both names contain an upper-case Z. The device keeps z.cfg and fizz.bin, checked just below.
    WriteLocal("load/Z.CFG", Pattern(40, 9));
    WriteLocal("load/FIZZ.BIN", Pattern(70, 10));
    const auto first = Run({"sync", "load"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(DeviceContent("z.cfg"), Pattern(40, 9));
    EXPECT_EQ(DeviceContent("fizz.bin"), Pattern(70, 10));
    // Counter reset, so the zero checks at the end cover only the second sync and the diff.
    device.resetCounters();

    // With --delete, a device name that failed to match its lower-cased local name would show up
    // as "deleted", and its local file as "copied".
    const auto again = Run({"--json", "sync", "--delete", "load"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(Actions(again), (std::map<std::string, std::string>{{"FIZZ.BIN", "unchanged"},
                                                                  {"Z.CFG", "unchanged"}}));
    const auto table = Run({"--json", "diff", "--delete", "load"});
    EXPECT_EQ(table.exitStatus, 0) << table.err;
    // Exactly two rows: no extra "delete" row for a device name that went unmatched.
    const auto rows = OfType(JsonLines(table), "diff");
    EXPECT_EQ(rows.size(), 2u) << table.out;
    for (const QJsonObject& row : rows) {
        EXPECT_EQ(row.value("verdict").toString(), "unchanged")
            << row.value("name").toString().toStdString();
    }
    EXPECT_EQ(Count(devsim::cmd::CreateNvFile), 0u);
    EXPECT_EQ(Count(devsim::cmd::DeleteNvFile), 0u);
    EXPECT_EQ(device.files().size(), 2u);
}
