// --record FILE: one JSON object per file and device, appended by several
// devices at once, with the SHA-256 of the bytes sent; files a run never
// reached are recorded as not tried; "-" writes the objects to standard
// output; a killed tool leaves only whole objects, and a full disk no torn
// one; links and fifos are refused as record files.
#include "CliFleetTest.h"
#include "Missing.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The fixture reads record files back and checks their objects; it adds no state to CliFleetTest.
class CliRecordTest : public CliFleetTest {
protected:
    // The objects of a record file; a line that is not one whole JSON object
    // fails the test.
    std::vector<QJsonObject> Records(const std::string& name) const {
        // A non-empty file must end in a newline, or its last object was cut off; an empty file
        // gives no records.
        const std::string text = ReadFile(work.Path() / name);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last object is whole";
        cli::test::CliResult asOutput;
        asOutput.out = text;
        // The text is wrapped as a run's standard output so JsonLines can parse it line by line.
        return JsonLines(asOutput);
    }

    // The hash is compared in lowercase hex, as toHex writes it.
    static std::string Sha256(const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                        QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    }

    // An absent or non-string field reads as an empty string.
    static std::string Text(const QJsonObject& object, const char* key) {
        return object.value(key).toString().toStdString();
    }

    // (port, file) of each record, which must be unique.
    static std::set<std::pair<int, std::string>> Keys(const std::vector<QJsonObject>& records) {
        std::set<std::pair<int, std::string>> keys;
        for (const QJsonObject& record : records) {
            // emplace reports false for a pair already in the set; the duplicate is a non-fatal
            // failure and the set is still returned.
            EXPECT_TRUE(keys.emplace(record.value("port").toInt(), Text(record, "file")).second)
                << "twice: " << Text(record, "file") << " on " << record.value("port").toInt();
        }
        return keys;
    }
};

TEST_F(CliRecordTest, SeveralDevicesRecordEveryFileWithItsHash) {
    const std::map<std::string, std::string> files = {
        {"load/a.cfg", Pattern(250, 41)}, {"load/b.bin", Pattern(1234, 42)}, {"load/c.txt", ""}};
    for (const auto& [path, content] : files) {
        WriteLocal(path, content);
    }
    const auto result =
        Run({"--json", "--port", "4,5,6", "sync", "--verify", "--record", "station.jsonl", "load"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;

    // The buffer starts empty, so a failed gethostname compares as an empty host.
    char host[256] = "";
    ::gethostname(host, sizeof host);
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    // The time must be UTC with milliseconds and a Z suffix.
    const QRegularExpression utc(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    auto records = Records("station.jsonl");
    // Nine is three ports times three files, each recorded once.
    ASSERT_EQ(records.size(), 9u);
    std::set<std::pair<int, std::string>> expected;
    for (int port : {4, 5, 6}) {
        for (const auto& [path, content] : files) {
            expected.emplace(port, path);
        }
    }
    EXPECT_EQ(Keys(records), expected);
    for (const QJsonObject& record : records) {
        const std::string file = Text(record, "file");
        const int port = record.value("port").toInt();
        SCOPED_TRACE(file + " on COM" + std::to_string(port));
        EXPECT_EQ(Text(record, "type"), "record");
        EXPECT_EQ(Text(record, "command"), "sync");
        EXPECT_EQ(Text(record, "outcome"), "copied");
        EXPECT_TRUE(record.value("ok").toBool());
        EXPECT_EQ(Text(record, "verify"), "passed");
        EXPECT_EQ(Text(record, "sha256"), Sha256(files.at(file)));
        EXPECT_EQ(record.value("size").toInt(), static_cast<int>(files.at(file).size()));
        // The device name is the path without "load/": load/b.bin is b.bin on the device.
        EXPECT_EQ(Text(record, "deviceName"), file.substr(5));
        EXPECT_EQ(Text(record, "portName"), "COM" + std::to_string(port));
        EXPECT_EQ(Text(record, "path"), (ports.Path() / ("com" + std::to_string(port))).string());
        EXPECT_EQ(Text(record, "host"), host);
        EXPECT_EQ(Text(record, "user"), user);
        EXPECT_EQ(record.value("info1").toInt(), 2);
        EXPECT_EQ(record.value("info2").toInt(), 1);
        EXPECT_TRUE(record.value("usbSerial").isNull()) << "a pseudo-terminal has no adapter";
        EXPECT_TRUE(utc.match(record.value("time").toString()).hasMatch()) << Text(record, "time");
        const QDateTime when =
            QDateTime::fromString(record.value("time").toString(), Qt::ISODateWithMs);
        // Both times are UTC, and the record must lie within two minutes of now either way.
        EXPECT_LT(std::llabs(when.secsTo(QDateTime::currentDateTimeUtc())), 120);
        // A missing durationMs reads as -1 and fails this check.
        EXPECT_GE(record.value("durationMs").toInt(-1), 0);
        EXPECT_TRUE(record.value("message").isNull());
    }
    for (int port : {4, 5, 6}) {
        EXPECT_EQ(ContentOn(static_cast<unsigned>(port), "b.bin"), Pattern(1234, 42));
    }

    // A second run appends: nothing is sent, so there is no hash.
    const auto again = Run({"--port", "4,5,6", "sync", "--record", "station.jsonl", "load"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    records = Records("station.jsonl");
    // Nine earlier objects plus nine new ones: the file is appended to, never overwritten.
    ASSERT_EQ(records.size(), 18u);
    for (std::size_t i = 9; i < records.size(); ++i) {
        EXPECT_EQ(Text(records[i], "outcome"), "unchanged");
        EXPECT_TRUE(records[i].value("sha256").isNull());
        EXPECT_TRUE(records[i].value("verify").isNull());
    }
}

TEST_F(CliRecordTest, APutThatEndsEarlyRecordsTheFilesItNeverTried) {
    WriteLocal("a.cfg", Pattern(150, 43));
    WriteLocal("b.cfg", Pattern(350, 44));
    WriteLocal("c.cfg", Pattern(50, 45));
    // The line goes away in the middle of b.cfg.
    FaultOn(4, "CREATE_NV_FILE_DATA_PACKET@4=hangup");
    // With "-", the record objects share standard output with the tool's text lines.
    const auto result = Run({"--port", Port(), "put", "--record", "-", "a.cfg", "b.cfg", "c.cfg"});
    ASSERT_NE(result.exitStatus, 0);
    // Standard output: the text lines and the record objects, each whole.
    std::vector<QJsonObject> records;
    // Only lines starting with a brace are parsed, one at a time, so each record must be one whole
    // object on its own line.
    for (const std::string& line : result.OutLines()) {
        if (line.rfind("{", 0) == 0) {
            cli::test::CliResult one;
            one.out = line + "\n";
            records.push_back(JsonLines(one).front());
        }
    }
    // a.cfg was copied, b.cfg failed and c.cfg was never started, yet each still gets a record.
    ASSERT_EQ(records.size(), 3u) << result.out;
    EXPECT_EQ(Text(records[0], "outcome"), "copied");
    EXPECT_EQ(Text(records[0], "sha256"), Sha256(Pattern(150, 43)));
    EXPECT_EQ(Text(records[1], "outcome"), "failed");
    // The failed and the untried file both carry the run's exit status as their result.
    EXPECT_EQ(records[1].value("result").toInt(), result.exitStatus);
    EXPECT_FALSE(Text(records[1], "message").empty());
    EXPECT_EQ(Text(records[2], "file"), "c.cfg");
    EXPECT_EQ(Text(records[2], "outcome"), "not-tried");
    EXPECT_EQ(records[2].value("result").toInt(), result.exitStatus);
    EXPECT_TRUE(records[2].value("sha256").isNull());
    EXPECT_NE(result.out.find("a.cfg: copied to the device as a.cfg"), std::string::npos);
}

TEST_F(CliRecordTest, RecordsOnStandardOutputOfSeveralDevicesAreNotPrefixed) {
    WriteLocal("a.cfg", Pattern(90, 46));
    const auto result = Run({"--port", "4,5", "put", "--record", "-", "a.cfg"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::set<int> recorded;
    for (const std::string& line : result.OutLines()) {
        // A record line must begin with its own object, with no COM prefix such as the other lines
        // of a multi-device run carry.
        if (line.rfind("{\"type\":\"record\"", 0) == 0) {
            cli::test::CliResult one;
            one.out = line + "\n";
            recorded.insert(JsonLines(one).front().value("port").toInt());
        } else {
            EXPECT_TRUE(line.rfind("COM", 0) == 0 || line.rfind("put:", 0) == 0) << line;
        }
    }
    // Exactly one record each for COM4 and COM5.
    EXPECT_EQ(recorded, (std::set<int>{4, 5}));
}

TEST_F(CliRecordTest, WatchRecordsEachDeviceItHandles) {
    WriteLocal("load/a.cfg", Pattern(120, 47));
    const auto result = Run({"watch", "--once", "2", "sync", "--record", "watch.jsonl", "load"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto records = Records("watch.jsonl");
    // Exactly two objects, with distinct (port, file) pairs.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Keys(records).size(), 2u) << "two devices, one record each";
    for (const QJsonObject& record : records) {
        EXPECT_EQ(Text(record, "sha256"), Sha256(Pattern(120, 47)));
    }
}

TEST_F(CliRecordTest, AKilledToolLeavesOnlyWholeObjects) {
    // Six files of 400 bytes on three ports allow up to 18 records.
    std::vector<std::string> args = {"--quiet", "--port", "4,5,6", "put", "--record", "k.jsonl"};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        WriteLocal(name, Pattern(400, 50 + static_cast<uint32_t>(i)));
        args.push_back(name);
    }
    for (unsigned number : {4u, 5u, 6u}) {
        // A slower line keeps the copies running long enough for the kill to fall in the middle.
        DeviceOn(number).setLineBaud(19200);
    }
    cli::test::CliRunner runner;
    Prepare(runner);
    runner.Start(args);
    // Killed once each device has recorded a file or so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each poll parses the file too, so a half-written line seen while the tool writes already
    // fails the test.
    while (Records("k.jsonl").size() < 3 && std::chrono::steady_clock::now() < deadline) {
        runner.WaitForOutput("\"never printed\"", std::chrono::milliseconds(50));
    }
    // SIGKILL gives the tool no handler, so only the way it writes each record keeps the objects
    // whole.
    runner.Signal(SIGKILL);
    runner.Finish(std::chrono::seconds(30));
    // The workers stop at their next word to the dead tool; wait until the
    // record file stops growing.
    std::size_t size = 0;
    // The file counts as settled after ten checks in a row, two seconds, with no change in size.
    for (int still = 0; still < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t now = ReadFile(work.Path() / "k.jsonl").size();
        still = now == size ? still + 1 : 0;
        size = now;
    }
    const auto records = Records("k.jsonl");
    EXPECT_GE(records.size(), 3u);
    // Fewer than 18, three ports times six files, shows the kill did land mid-run.
    EXPECT_LT(records.size(), 18u) << "the run was cut short";
    // Called only for its check that no (port, file) pair appears twice.
    Keys(records);
    for (const QJsonObject& record : records) {
        if (Text(record, "outcome") == "copied") {
            const std::string file = Text(record, "file");
            EXPECT_EQ(Text(record, "sha256"),
                      Sha256(Pattern(400, 50 + static_cast<uint32_t>(file[1] - '0'))));
        }
    }
}

// A copy the device refuses late: its record says how long it ran, for put
// and for sync alike.
TEST_F(CliRecordTest, AFailedCopyRecordsTheTimeItTook) {
    WriteLocal("load/a.cfg", Pattern(600, 60));
    for (unsigned number : {4u, 5u}) {
        // A slower line with a fault set on each device, so the copy runs for a while before it is
        // refused.
        DeviceOn(number).setLineBaud(19200);
        FaultOn(number, "CREATE_NV_FILE_DATA_PACKET@5=nak");
    }
    const auto put = Run({"--port", "4", "put", "--record", "failed.jsonl", "load/a.cfg"});
    // put and sync both end with 19, and both records must say so.
    EXPECT_EQ(put.exitStatus, 19) << put.err;
    const auto sync = Run({"--port", "5", "sync", "--record", "failed.jsonl", "load"});
    EXPECT_EQ(sync.exitStatus, 19) << sync.err;
    const auto records = Records("failed.jsonl");
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& record : records) {
        SCOPED_TRACE(Text(record, "command"));
        EXPECT_EQ(Text(record, "outcome"), "failed");
        EXPECT_EQ(record.value("result").toInt(), 19);
        // Above zero: the time up to the refusal is measured, not left at zero.
        EXPECT_GT(record.value("durationMs").toInt(), 0);
    }
}

// --record onto a planted link or a fifo: refused at once, before any
// device is touched, and nothing is written where the link leads.
TEST_F(CliRecordTest, ALinkOrAFifoIsRefusedBeforeAnyDeviceIsTouched) {
    WriteLocal("load/a.cfg", Pattern(80, 61));
    const std::filesystem::path secret = work.Path() / "secret";
    std::ofstream(secret) << "root only\n";
    ::chmod(secret.c_str(), 0600);
    // One link leads to an existing file, the other to one not yet made; neither may be written
    // through.
    std::filesystem::create_symlink(secret, work.Path() / "to-secret.jsonl");
    std::filesystem::create_symlink(work.Path() / "made", work.Path() / "dangling.jsonl");
    ASSERT_EQ(::mkfifo((work.Path() / "fifo.jsonl").c_str(), 0644), 0);
    // Each of the three is tried on one port and on two, and must be refused within ten seconds
    // with exit status 14.
    for (const char* record : {"to-secret.jsonl", "dangling.jsonl", "fifo.jsonl"}) {
        for (const char* ports : {"4", "4,5"}) {
            SCOPED_TRACE(std::string(record) + " on " + ports);
            const auto started = std::chrono::steady_clock::now();
            const auto result = Run({"--port", ports, "sync", "--record", record, "load"});
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
            EXPECT_EQ(result.exitStatus, 14);
            EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
        }
    }
    // The file behind the link is unchanged, and the dangling link's target was not created.
    EXPECT_EQ(ReadFile(secret), "root only\n");
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "made"));
    for (unsigned number : {4u, 5u}) {
        // Neither device was even woken.
        EXPECT_EQ(DeviceOn(number).requestCount(devsim::cmd::WakeUpDut), 0u) << number;
    }
}

// A full disk: the record line that does not fit is not left half written;
// once there is room again, the next line is whole (the disk is a small
// tmpfs, mounted as root).
TEST_F(CliRecordTest, AFullDiskLeavesNoTornLine) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a tmpfs can only be mounted by root";
    }
    const std::filesystem::path disk = work.Path() / "full";
    std::filesystem::create_directory(disk);
    // The tmpfs is only 64 KB, so filling it is quick.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        QUARN_SKIP_MISSING("cannot mount a tmpfs here: " << std::strerror(errno));
    }
    // The destructor detaches the mount however the test ends, including through a failed ASSERT.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk.string()};

    // A whole line that ends a little before the end of a page, so the next
    // line needs a page the disk no longer has.
    const std::string first = "{\"type\":\"note\",\"pad\":\"" + std::string(4000, 'p') + "\"}\n";
    // About 4026 bytes: the file still has room in its first page, but not enough for a whole
    // record.
    std::ofstream(disk / "r.jsonl", std::ios::binary) << first;
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes 4096-byte blocks until a write or flush fails, that is until the tmpfs is full.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    WriteLocal("a.cfg", Pattern(300, 62));
    const auto full = Run({"--port", "4", "put", "--record", "full/r.jsonl", "a.cfg"});
    EXPECT_EQ(full.exitStatus, 14) << full.err;
    EXPECT_NE(full.err.find("--record: writing"), std::string::npos) << full.err;
    // Byte for byte the same: the record that could not be written left no partial line behind.
    EXPECT_EQ(ReadFile(disk / "r.jsonl"), first) << "no part of the line stays";

    // Removing the filler frees the space for the next run.
    std::filesystem::remove(disk / "filler");
    const auto roomy = Run({"--port", "4", "put", "--record", "full/r.jsonl", "a.cfg"});
    // The first run did copy a.cfg before its record failed, so this put ends with 9 and still
    // records the attempt.
    EXPECT_EQ(roomy.exitStatus, 9) << "a.cfg is on the device already: " << roomy.err;
    const std::string text = ReadFile(disk / "r.jsonl");
    // The earlier line is kept as it was, and what follows it parses as exactly one object.
    ASSERT_EQ(text.rfind(first, 0), 0u);
    cli::test::CliResult rest;
    rest.out = text.substr(first.size());
    const auto records = JsonLines(rest);
    ASSERT_EQ(records.size(), 1u) << rest.out;
    EXPECT_EQ(Text(records[0], "file"), "a.cfg");
}
