// Several devices in one command: a list of ports and "all", one worker per
// device, port-prefixed output, the summary and the exit status rule.
#include "CliFleetTest.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare with a prefix longer than text compares all of text and returns nonzero, so a short
    // line gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Two files to three ports: each device must hold both files byte for byte, and each port must
// report exactly two ok results.
TEST_F(CliFleetTest, PutToAListOfPortsReachesEveryDevice) {
    WriteLocal("a.cfg", Pattern(450, 1));
    WriteLocal("b.cfg", Pattern(30, 2));

    const auto result = Run({"--json", "--port", "4,5,6", "put", "a.cfg", "b.cfg"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (unsigned number : {4u, 5u, 6u}) {
        EXPECT_EQ(ContentOn(number, "a.cfg"), Pattern(450, 1)) << "COM" << number;
        EXPECT_EQ(ContentOn(number, "b.cfg"), Pattern(30, 2)) << "COM" << number;
    }
    const auto lines = JsonLines(result);
    std::map<int, int> resultsPerPort;
    for (const QJsonObject& line : lines) {
        // The summary is the only object allowed to carry no port field.
        if (line.value("type").toString() == "summary") {
            continue;
        }
        ASSERT_TRUE(line.contains("port")) << "every object names its port";
        if (line.value("type").toString() == "result") {
            EXPECT_TRUE(line.value("ok").toBool());
            ++resultsPerPort[line.value("port").toInt()];
        }
    }
    EXPECT_EQ(resultsPerPort, (std::map<int, int>{{4, 2}, {5, 2}, {6, 2}}));
    const QJsonObject summary = Summary(lines);
    EXPECT_EQ(summary.value("command").toString(), "put");
    EXPECT_EQ(summary.value("devices").toInt(), 3);
    EXPECT_EQ(summary.value("succeeded").toInt(), 3);
    EXPECT_EQ(summary.value("failed").toInt(), 0);
    EXPECT_TRUE(summary.value("failures").toArray().isEmpty());
}

// The devices share one output stream, and their long lines make interleaving visible.
TEST_F(CliFleetTest, TextLinesCarryTheirPortAndStayWhole) {
    // Long names make long lines: a line broken by another device's output
    // would show up as a line without its port.
    for (unsigned number : {4u, 5u, 6u}) {
        // 40 files on each of three devices gives 120 listing lines plus one summary line, hence
        // the expected 3*40+1.
        for (int i = 0; i < 40; ++i) {
            PutOn(number, "file" + std::to_string(i) + ".txt", "x");
        }
    }
    const auto result = Run({"--port", "4,5,6", "ls", "-l"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.OutLines();
    ASSERT_EQ(lines.size(), 3u * 40u + 1u) << result.out;
    std::map<std::string, int> perPort;
    // The last line is the summary, which has no port prefix, so the loop stops one line short.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_TRUE(StartsWith(line, "COM4: ") || StartsWith(line, "COM5: ") ||
                    StartsWith(line, "COM6: "))
            << line;
        EXPECT_NE(line.find(".txt"), std::string::npos) << "a whole listing line: " << line;
        // Searching from index 1 skips the line's own prefix; a second "COM" would mean two
        // devices' text ran into one line.
        EXPECT_EQ(line.find("COM", 1), std::string::npos) << "one line holds one device's text";
        // The port numbers here have one digit, so the first four characters, such as "COM4", key
        // the count.
        ++perPort[line.substr(0, 4)];
    }
    EXPECT_EQ(perPort, (std::map<std::string, int>{{"COM4", 40}, {"COM5", 40}, {"COM6", 40}}));
    EXPECT_EQ(lines.back(), "ls: 3 devices, 3 succeeded, 0 failed");
    // Standard error is not a terminal here, so no progress bar escape sequence may appear in it.
    EXPECT_EQ(result.err.find("\033["), std::string::npos) << "no bars without a terminal";
}

namespace {

// failures maps a port to the code the summary must give it; its size also fixes the expected
// failed and succeeded counts.
struct FailureCase {
    const char* name;
    std::map<unsigned, const char*> faults; // port -> fault rule
    int exitStatus;
    std::map<int, int> failures; // port -> result code in the summary
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

} // namespace

class CliFleetFailureTable : public CliFleetTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFleetFailureTable, OthersSucceedAndTheFirstFailureInPortOrderIsTheExitStatus) {
    const FailureCase& c = GetParam();
    for (const auto& [number, rule] : c.faults) {
        FaultOn(number, rule);
    }
    WriteLocal("a.cfg", Pattern(250, 3));

    // Ports are listed 6,5,4 so port order differs from list order: in
    // FirstInPortOrderNotInListOrder COM6 comes first in the list and fails with 19, but COM5, the
    // lower port, sets the exit status 9.
    const auto result = Run({"--json", "--port", "6,5,4", "put", "a.cfg"});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    const QJsonObject summary = Summary(JsonLines(result));
    EXPECT_EQ(summary.value("devices").toInt(), 3);
    EXPECT_EQ(summary.value("failed").toInt(), static_cast<int>(c.failures.size()));
    EXPECT_EQ(summary.value("succeeded").toInt(), 3 - static_cast<int>(c.failures.size()));
    EXPECT_EQ(summary.value("exitStatus").toInt(), c.exitStatus);
    EXPECT_EQ(Failures(summary), c.failures);
    for (unsigned number : {4u, 5u, 6u}) {
        const bool failed = c.failures.count(static_cast<int>(number)) != 0;
        // A port that failed must show empty content for a.cfg, the others the full 250 bytes.
        EXPECT_EQ(ContentOn(number, "a.cfg"), failed ? "" : Pattern(250, 3)) << "COM" << number;
    }
    for (const auto& [port, code] : c.failures) {
        // Each failing port's error line starts with its "COMn: " prefix, followed by the tool's
        // own "trelmctl: put" message.
        EXPECT_NE(result.err.find("COM" + std::to_string(port) + ": trelmctl: put"),
                  std::string::npos)
            << result.err;
    }
}

// status:9 gives 9, nak gives 19 and a hangup during the second data packet gives 10; each row's
// exit status is the code of its lowest failing port.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFleetFailureTable,
    ::testing::Values(
        FailureCase{"OneDeviceRefuses", {{5, "CREATE_NV_FILE=status:9"}}, 9, {{5, 9}}},
        FailureCase{"OneDeviceRefusesTheCommand", {{6, "CREATE_NV_FILE=nak"}}, 19, {{6, 19}}},
        FailureCase{"FirstInPortOrderNotInListOrder",
                    {{6, "CREATE_NV_FILE=nak"}, {5, "CREATE_NV_FILE=status:9"}},
                    9,
                    {{5, 9}, {6, 19}}},
        FailureCase{
            "UnpluggedInTheMiddle", {{4, "CREATE_NV_FILE_DATA_PACKET@2=hangup"}}, 10, {{4, 10}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CliFleetTest, AllRunsOnEveryAnsweringPortAndSaysWhyOthersWereLeftOut) {
    // com7 points to a path that does not exist, so all reports it as missing and leaves it out;
    // COM5 answers but holds no files, so it is selected and gives no file lines.
    std::filesystem::create_symlink("/dev/pts/nonexistent", ports.Path() / "com7");
    PutOn(4, "four.txt", "4");
    PutOn(6, "six.txt", "6");

    const auto result = Run({"--json", "--port", "all", "ls"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = JsonLines(result);
    std::map<int, bool> selected;
    for (const QJsonObject& port : OfType(lines, "port")) {
        selected[port.value("port").toInt()] = port.value("selected").toBool();
        if (port.value("port").toInt() == 7) {
            EXPECT_EQ(port.value("state").toString(), "missing");
            EXPECT_NE(port.value("message").toString().indexOf("does not exist"), -1);
        }
    }
    EXPECT_EQ(selected, (std::map<int, bool>{{4, true}, {5, true}, {6, true}, {7, false}}));
    std::map<int, std::string> files;
    for (const QJsonObject& file : OfType(lines, "file")) {
        files[file.value("port").toInt()] += file.value("name").toString().toStdString();
    }
    EXPECT_EQ(files, (std::map<int, std::string>{{4, "four.txt"}, {6, "six.txt"}}));
    // devices counts only the selected ports: 3 of the 4 entries.
    EXPECT_EQ(Summary(lines).value("devices").toInt(), 3);

    const auto text = Run({"--port", "all", "info"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.err.find("COM7: left out: "), std::string::npos) << text.err;
}

TEST_F(CliFleetTest, AllWithoutAnyAnsweringPortFails) {
    for (unsigned number : {4u, 5u, 6u}) {
        // Every device refuses the wake-up, so all has no port to run on; the status must be a
        // failure but not the usage error 64.
        FaultOn(number, "WAKE_UP_DUT=nak");
    }
    const auto result = Run({"--json", "--port", "all", "df"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.exitStatus, 64);
    const auto errors = OfType(JsonLines(result), "error");
    ASSERT_EQ(errors.size(), 1u) << result.out;
    EXPECT_NE(errors[0].value("message").toString().indexOf("no device answers"), -1);
}

TEST_F(CliFleetTest, GetFromSeveralDevicesNeverReplacesOneDevicesFileWithAnother) {
    for (unsigned number : {4u, 5u, 6u}) {
        PutOn(number, "log.txt", "from COM" + std::to_string(number));
    }

    // One folder: the first copy of a name stays, the others are refused.
    const auto shared = Run({"--json", "--port", "4,5,6", "get", "log.txt"});
    // Which device's copy arrives first is not fixed, so kept may come from any of the three, and
    // exactly one result for log.txt may be ok.
    EXPECT_EQ(shared.exitStatus, 3) << shared.err;
    const std::string kept = ReadFile(work.Path() / "log.txt");
    EXPECT_TRUE(kept == "from COM4" || kept == "from COM5" || kept == "from COM6") << kept;
    int copied = 0;
    for (const QJsonObject& line : OfType(JsonLines(shared), "result")) {
        if (line.value("file").toString() == "log.txt" && line.value("ok").toBool()) {
            ++copied;
        }
    }
    EXPECT_EQ(copied, 1);
    EXPECT_NE(shared.err.find("--per-port-folders"), std::string::npos) << shared.err;

    // One folder per port.
    std::filesystem::create_directories(work.Path() / "out");
    // --per-port-folders writes out/COMn/log.txt, so each device's text lands in its own folder.
    const auto apart = Run({"--port", "4,5,6", "get", "--per-port-folders", "log.txt", "out"});
    EXPECT_EQ(apart.exitStatus, 0) << apart.err;
    for (unsigned number : {4u, 5u, 6u}) {
        const std::string port = "COM" + std::to_string(number);
        EXPECT_EQ(ReadFile(work.Path() / "out" / port / "log.txt"), "from " + port);
    }

    // --force could let one device replace another's file: refused.
    const auto forced = Run({"--port", "4,5", "get", "--force", "log.txt"});
    // --force with more than one port is a usage error, and the file kept by the first run must be
    // left as it was.
    EXPECT_EQ(forced.exitStatus, 64) << forced.err;
    EXPECT_EQ(ReadFile(work.Path() / "log.txt"), kept);
}

TEST_F(CliFleetTest, BadPortListsAreUsageErrors) {
    // A duplicate, an empty entry, 0, 256, a word, --once without watch, watch with a port list
    // and a path in place of a number must each end with 64.
    const std::vector<std::vector<std::string>> lines = {
        {"--port", "4,4", "ls"},          {"--port", "4,,5", "ls"},
        {"--port", "0,4", "ls"},          {"--port", "4,256", "ls"},
        {"--port", "4,five", "ls"},       {"--once", "2", "ls"},
        {"--port", "4,5", "watch", "ls"}, {"--port", "/nonexistent/tty", "ls"},
    };
    for (const auto& args : lines) {
        const auto result = Run(args);
        EXPECT_EQ(result.exitStatus, 64) << args[1] << ": " << result.err;
    }
}

// Every worker gives its line back when it is done: the settings the line
// had before, and no lock file left naming a worker that has gone. The same
// for watch, whose probes open ports too.
TEST_F(CliFleetTest, EveryPortUsedGetsItsSettingsBackAndLosesItsLock) {
    // The first run uses only COM5 and COM6, so COM4 is never opened and must still pass the check
    // afterwards; the watch run opens ports through its probes.
    const std::vector<std::vector<std::string>> runs = {
        {"--port", "5,6", "ls"},
        {"--port", "4,5,6", "--json", "ls"},
        {"--port", "all", "ls"},
        {"watch", "--once", "2", "ls"},
    };
    for (const auto& args : runs) {
        // The first two arguments name the run in failure output, so every row needs at least two.
        SCOPED_TRACE(args[0] + " " + args[1]);
        for (unsigned number : {4u, 5u, 6u}) {
            // The foreign settings are set again before each run, so each run is checked on its
            // own and not on what the previous run left.
            SetForeignSettings(number);
        }
        const auto result = Run(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        for (unsigned number : {4u, 5u, 6u}) {
            ExpectGivenBack(number);
        }
    }
}

TEST_F(CliFleetTest, SigtermLetsEveryDeviceCloseItsFile) {
    for (unsigned number : {4u, 5u}) {
        // The slow line keeps each transfer open long enough for SIGTERM to arrive while both are
        // under way.
        DeviceOn(number).setLineBaud(2400); // about half a second a packet
        SetForeignSettings(number);
    }
    WriteLocal("big.dat", Pattern(3000, 7));
    cli::test::CliRunner runner;
    Prepare(runner);
    // The line speed the devices run at: after a cancel, each worker gives
    // its device the time its answer under way takes on that line.
    runner.Start({"--json", "--mode", "2400,n,8,1", "--port", "4,5", "put", "big.dat"});
    // Both transfers are under way.
    for (const char* port :
         {"\"type\":\"progress\",\"port\":4", "\"type\":\"progress\",\"port\":5"}) {
        ASSERT_TRUE(runner.WaitForOutput(port, std::chrono::seconds(30))) << port;
    }
    runner.Signal(SIGTERM);
    const auto result = runner.Finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 15) << result.err;
    const QJsonObject summary = Summary(JsonLines(result));
    // Both cancelled workers must report 15, the same status that Ctrl-C gives a single transfer.
    EXPECT_EQ(Failures(summary), (std::map<int, int>{{4, 15}, {5, 15}}));
    for (unsigned number : {4u, 5u}) {
        // Each device gets exactly one store command, which ends its transfer, and then holds no
        // big.dat.
        EXPECT_EQ(DeviceOn(number).requestCount(devsim::cmd::CreateNvFileStoreFile), 1u)
            << "COM" << number << " got its store command";
        EXPECT_FALSE(DeviceOn(number).file("big.dat").has_value()) << "COM" << number;
        ExpectGivenBack(number);
    }
}
