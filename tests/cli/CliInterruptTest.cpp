// SIGINT or SIGTERM while a device drips its reply (a few bytes a second, so
// slowly that the line never times out and a command would run for minutes):
// every command ends at once with the interrupt's exit status, on one device,
// on several and in watch mode. Also --trace with a path that could hold the
// tool up.
#include "CliFleetTest.h"

#include <chrono>
#include <csignal>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What "at once" is held to here: the tool is asked to end within a second;
// the bound only proves it did not wait for the device.
constexpr auto kEndsPromptly = 3s;
// The exit status of an interrupted command (TRELM_ERROR_FILE_TRANSFER_CANCELLED).
constexpr int kInterrupted = 15;

struct InterruptCase {
    const char* name;
    std::vector<std::string> args;
    const char* fault; // on every device: this request's answer drips
    uint16_t dripping; // wait until COM4 has seen it
    int signal;
};

// Test names show the row's name, not its bytes.
[[maybe_unused]] void PrintTo(const InterruptCase& row, std::ostream* out) {
    *out << row.name;
}

const InterruptCase kCases[] = {
    {"ls", {"ls"}, "GET_NV_FILE_INFO_LIST=baud:20", devsim::cmd::GetNvFileInfoList, SIGINT},
    {"df",
     {"df"},
     "GET_NUMBER_OF_OPEN_NV_FILES=baud:20",
     devsim::cmd::GetNumberOfOpenNvFiles,
     SIGTERM},
    {"info", {"--port", "4", "info"}, "WAKE_UP_DUT=baud:20", devsim::cmd::WakeUpDut, SIGINT},
    {"exists", {"exists", "a.txt"}, "NV_FILE_EXIST=baud:20", devsim::cmd::NvFileExist, SIGTERM},
    {"rm", {"rm", "a.txt"}, "DELETE_NV_FILE=baud:20", devsim::cmd::DeleteNvFile, SIGINT},
    {"get",
     {"get", "a.txt"},
     "READ_NV_FILE_DATA_PACKET=baud:20",
     devsim::cmd::ReadNvFileDataPacket,
     SIGTERM},
    {"put",
     {"put", "b.txt"},
     "CREATE_NV_FILE_DATA_PACKET=baud:20",
     devsim::cmd::CreateNvFileDataPacket,
     SIGINT},
    {"portsProbe", {"ports", "--probe"}, "WAKE_UP_DUT=baud:20", devsim::cmd::WakeUpDut, SIGTERM},
    {"fleet",
     {"--port", "4,5,6", "ls"},
     "GET_NV_FILE_INFO_LIST=baud:20",
     devsim::cmd::GetNvFileInfoList,
     SIGINT},
    {"fleetAll",
     {"--port", "all", "df"},
     "GET_NUMBER_OF_OPEN_NV_FILES=baud:20",
     devsim::cmd::GetNumberOfOpenNvFiles,
     SIGTERM},
    {"watch",
     {"watch", "ls"},
     "GET_NV_FILE_INFO_LIST=baud:20",
     devsim::cmd::GetNvFileInfoList,
     SIGINT},
};

} // namespace

class CliInterruptTest : public CliFleetTest, public ::testing::WithParamInterface<InterruptCase> {
protected:
    bool AwaitRequest(uint16_t code, cli::test::CliRunner& runner) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (device.requestCount(code) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            runner.WaitForOutput("\"never printed\"", 20ms); // keeps reading its output
        }
        return true;
    }
};

TEST_P(CliInterruptTest, EndsAtOnceWithTheInterruptStatus) {
    const InterruptCase& row = GetParam();
    for (unsigned number : {4u, 5u, 6u}) {
        PutOn(number, "a.txt", Pattern(300, number));
        FaultOn(number, row.fault);
    }
    WriteLocal("b.txt", Pattern(300, 9));

    cli::test::CliRunner runner;
    Prepare(runner);
    runner.Start(row.args);
    ASSERT_TRUE(AwaitRequest(row.dripping, runner)) << runner.Peek().err;
    std::this_thread::sleep_for(200ms); // the answer is on its way, byte by byte

    const auto signalled = std::chrono::steady_clock::now();
    runner.Signal(row.signal);
    const auto result = runner.Finish(60s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, kEndsPromptly)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(result.exitStatus, kInterrupted) << result.out << result.err;
    // Nothing half-done: get leaves no local file (nor a staged one), put no
    // file on the device.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"b.txt"}));
    EXPECT_FALSE(device.file("b.txt").has_value());
}

INSTANTIATE_TEST_SUITE_P(DrippingDevice, CliInterruptTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

// As a user's script does it: timeout(1) sends SIGINT after a second.
TEST_F(CliFleetTest, TimeoutSendsInterruptToADrippingListing) {
    FaultOn(4, "GET_NV_FILE_INFO_LIST=baud:20");
    cli::test::CliRunner runner;
    Prepare(runner);
    runner.SetWrapper({"/usr/bin/timeout", "--preserve-status", "-s", "INT", "1"});
    const auto started = std::chrono::steady_clock::now();
    const auto result = runner.Run({"--port", "4", "ls"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s + kEndsPromptly);
    EXPECT_EQ(result.exitStatus, kInterrupted) << result.err;
}

// --trace takes a regular file or a new one; a fifo nobody reads (which would
// block the first write for ever), a folder or a device is a usage error.
TEST_F(CliEmulatorTest, TraceRefusesWhatIsNoRegularFile) {
    const std::string fifo = (work.Path() / "trace.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, work.Path().string(), std::string("/dev/null")}) {
        const auto result = Run({"--trace", path, "ls"});
        EXPECT_EQ(result.exitStatus, 64) << path;
        EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << result.err;
        EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoList), 0u);
    }
    const auto result = Run({"--trace", "new.trace", "ls"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_GT(ReadFile(work.Path() / "new.trace").size(), 0u);
}
