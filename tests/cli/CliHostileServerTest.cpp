// trelmctl against serial device servers that misbehave, each a server of the
// test's own on 127.0.0.1: floods (random bytes, 0xFF, Telnet option requests
// without end) while the tool waits for its device, a silent and an echoing
// server, and one that closes every connection at once as a busy one does.
// The tool ends by itself with an error, its peak memory stays small, and it
// says what the server did.
#include "CliRunner.h"
#include "TcpTestServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

using trelm::test::TcpTestServer;

namespace {

// The tool's peak resident memory must stay below this, whatever the server
// sends; a run that goes far beyond it is stopped.
constexpr long kPeakLimitKb = 64 * 1024;
constexpr long kRunawayKb = 512 * 1024;

struct ServerCase {
    const char* label;
    TcpTestServer::Behaviour behaviour;
    bool telnet;
    // What the error says about the server; the busy-server hint appears
    // exactly when the server closed the connection.
    const char* says;
    bool closedHint;
};

void PrintTo(const ServerCase& row, std::ostream* os) {
    *os << row.label;
}

class CliHostileServer : public testing::TestWithParam<ServerCase> {
protected:
    cli::test::CliResult RunOn(const std::string& url, const std::vector<std::string>& command) {
        cli::test::CliRunner runner;
        runner.SetWorkingDirectory(work.Path().string());
        runner.SetEnv("TRELM_PORTS", std::nullopt);
        runner.SetMemoryCeiling(kRunawayKb);
        std::vector<std::string> args = {"--port", url};
        args.insert(args.end(), command.begin(), command.end());
        runner.Start(args);
        return runner.Finish(std::chrono::seconds(90));
    }

    trelm::test::TempDir work;
};

TEST_P(CliHostileServer, EndsByItselfWithAnErrorAndLittleMemory) {
    const ServerCase& row = GetParam();
    TcpTestServer server(row.behaviour);
    const std::string url = row.telnet ? server.TelnetUrl() : server.RawUrl();

    const auto result = RunOn(url, {"ls"});
    EXPECT_GT(result.exitStatus, 0) << "ends by itself, with an error: " << result.err;
    EXPECT_LT(result.peakKb, kPeakLimitKb) << "peak resident memory in KiB";
    EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    const bool hint = result.err.find("while another client uses the line") != std::string::npos;
    EXPECT_EQ(hint, row.closedHint) << result.err;
    EXPECT_EQ(result.out, "");
}

const char* const kFlood = "sends more than any reply holds";

INSTANTIATE_TEST_SUITE_P(
    Servers, CliHostileServer,
    testing::Values(
        ServerCase{"FloodRandomRaw", TcpTestServer::Behaviour::FloodRandom, false, kFlood, false},
        ServerCase{"FloodFFRaw", TcpTestServer::Behaviour::FloodFF, false, kFlood, false},
        ServerCase{"FloodRandomTelnet", TcpTestServer::Behaviour::FloodRandom, true, kFlood, false},
        ServerCase{"FloodFFTelnet", TcpTestServer::Behaviour::FloodFF, true, kFlood, false},
        ServerCase{"FloodTelnetToggles", TcpTestServer::Behaviour::TelnetToggles, true, kFlood,
                   false},
        ServerCase{"SilentRaw", TcpTestServer::Behaviour::Silent, false, "no device answers",
                   false},
        ServerCase{"EchoRaw", TcpTestServer::Behaviour::Echo, false, "no device answers", false},
        ServerCase{"ClosesAtOnceRaw", TcpTestServer::Behaviour::CloseAtOnce, false,
                   "closed the connection", true},
        ServerCase{"ClosesAtOnceTelnet", TcpTestServer::Behaviour::CloseAtOnce, true,
                   "closed the connection", true}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
