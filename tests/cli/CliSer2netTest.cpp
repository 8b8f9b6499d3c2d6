// trelmctl through a serial device server: Debian's ser2net in front of the
// emulator's pseudo-terminal, reached as socket://HOST:PORT (raw TCP) and
// rfc2217://HOST:PORT (Telnet with the COM port option), named on the
// command line or by a comN file of the port map. Data with runs of 0xFF
// (Telnet's escape byte) arrives byte for byte; a server that goes away in
// the middle of a copy is a lost line, and no partial local file stays.
#include "CliEmulatorTest.h"
#include "Missing.h"
#include "Ser2net.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Every byte value, runs of 0xFF of every length up to 300 (Telnet doubles
// each one on the connection), and a pseudo-random rest.
std::string WithEscapeRuns(std::size_t size, uint32_t seed) {
    std::string data;
    for (std::size_t run = 1; data.size() < size / 2; ++run) {
        data.append(run % 300, '\xFF');
        data.push_back(static_cast<char>(run & 0xFF));
        data.push_back('\r');
        data.push_back('\0');
    }
    uint32_t state = seed;
    while (data.size() < size) {
        state = state * 1664525u + 1013904223u;
        data.push_back(static_cast<char>(state >> 24));
    }
    data.resize(size);
    return data;
}

struct Form {
    const char* name;
    bool telnet;
    bool viaPortMap; // a comN file in TRELM_PORTS instead of --port URL
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

class CliSer2netTest : public CliEmulatorTest, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        if (!trelm::test::Ser2net::Installed()) {
            QUARN_SKIP_MISSING("ser2net is not installed (scripts/deps.sh installs it)");
        }
        CliEmulatorTest::SetUp();
        ser2net = std::make_unique<trelm::test::Ser2net>(server.slavePath(), config.Path());
        ASSERT_TRUE(ser2net->Running());
    }

    void TearDown() override {
        ser2net.reset();
        if (!IsSkipped()) {
            CliEmulatorTest::TearDown();
        }
    }

    std::string Url() const { return GetParam().telnet ? ser2net->TelnetUrl() : ser2net->RawUrl(); }

    // The arguments that name the network port: --port URL, or COM 9 whose
    // comN file holds the URL.
    std::vector<std::string> PortArgs() {
        if (!GetParam().viaPortMap) {
            return {"--port", Url()};
        }
        const auto file = ports.Path() / "com9";
        std::ofstream(file) << Url() << "\n";
        ::chmod(file.c_str(), 0644);
        return {"--port", "9"};
    }

    cli::test::CliResult RunOn(std::vector<std::string> args) {
        std::vector<std::string> all = PortArgs();
        all.insert(all.end(), args.begin(), args.end());
        return Run(all);
    }

    // Puts `data` on the device as big.bin and starts `trelmctl get big.bin`
    // through the server on a 9600-baud line (about 0.1 s a packet, so the
    // copy takes seconds); returns once its third packet has arrived.
    void StartSlowGet(cli::test::CliRunner& runner, const std::string& data) {
        device.setLineBaud(9600);
        PutDeviceFile("big.bin", data);
        Prepare(runner);
        std::vector<std::string> args = PortArgs();
        for (const char* arg : {"--json", "--mode", "9600,n,8,1", "get", "big.bin"}) {
            args.emplace_back(arg);
        }
        runner.Start(args);
        ASSERT_TRUE(runner.WaitForOutput("\"packet\":3,", std::chrono::seconds(30)))
            << runner.Peek().err;
    }

    trelm::test::TempDir config;
    std::unique_ptr<trelm::test::Ser2net> ser2net;
};

TEST_P(CliSer2netTest, ListCopyToAndFromByteForByte) {
    const std::string up = WithEscapeRuns(20000, 31);
    const std::string down = WithEscapeRuns(15000, 32);
    PutDeviceFile("down.bin", down);
    WriteLocal("up.bin", up);

    auto result = RunOn({"put", "up.bin"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(DeviceContent("up.bin"), up);

    result = RunOn({"get", "down.bin"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFile(work.Path() / "down.bin"), down);

    result = RunOn({"ls"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.OutLines(), (std::vector<std::string>{"down.bin", "up.bin"}));
}

// The server is killed while a copy from the device runs: the tool reports
// the lost line, and neither the file nor a staged copy stays behind.
TEST_P(CliSer2netTest, ServerStoppedMidCopyLeavesNoPartialFile) {
    cli::test::CliRunner runner;
    ASSERT_NO_FATAL_FAILURE(StartSlowGet(runner, WithEscapeRuns(5000, 33)));
    ser2net->Stop(SIGKILL);
    const auto result = runner.Finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 10) << result.err; // TRELM_ERROR_COMM_FAILED_TIMEOUT
    EXPECT_NE(result.err.find("big.bin"), std::string::npos) << result.err;
    EXPECT_TRUE(WorkEntries().empty()) << "neither the file nor a staged copy stays";
}

// A second client while a copy holds the line: ser2net takes the
// connection, then refuses it and closes it. The tool names the network port
// and says what is likely, and the first copy goes on undisturbed.
TEST_P(CliSer2netTest, ASecondClientWhileTheLineIsInUseIsToldWhy) {
    const std::string data = WithEscapeRuns(5000, 34);
    cli::test::CliRunner runner;
    ASSERT_NO_FATAL_FAILURE(StartSlowGet(runner, data));

    // Raw TCP meets the refusal at the first request (no device answers);
    // Telnet at its negotiation, when the port opens, or at the first
    // request when the server's close comes just after its negotiation.
    const auto second = RunOn({"ls"});
    if (GetParam().telnet) {
        EXPECT_TRUE(second.exitStatus == 5 || second.exitStatus == 6) << second.err;
    } else {
        EXPECT_EQ(second.exitStatus, 6) << second.err;
    }
    EXPECT_NE(second.err.find(Url()), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("closes the connection while another client uses the line"),
              std::string::npos)
        << second.err;

    const auto first = runner.Finish(std::chrono::seconds(60));
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(ReadFile(work.Path() / "big.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliSer2netTest,
    ::testing::Values(Form{"RawTcp", false, false}, Form{"Rfc2217", true, false},
                      Form{"RawTcpByPortMap", false, true}, Form{"Rfc2217ByPortMap", true, true}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

} // namespace
