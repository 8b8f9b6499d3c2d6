// The exit status: 0, the library's result code of the first failure, or 64
// for a bad command line.
#include "CliEmulatorTest.h"

#include "PtyPair.h"

using CliExitStatusTest = CliEmulatorTest;

namespace {

// One row: args go to trelmctl after every "PORT" is replaced by the emulator's port number, fault
// is added to the device before the run, and errText must occur in standard error; an empty
// errText always matches, since find("") returns 0.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    const char* fault; // a fault rule for the device, or nullptr
    int exitStatus;
    const char* errText; // part of the message on standard error
};

// Lets gtest print a row by its name in failure messages rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const ExitCase& c) {
    return out << c.name;
}

} // namespace

class CliExitStatusTable : public CliEmulatorTest,
                           public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitStatusTable, ExitsWithTheFirstFailure) {
    // Every row runs with there.txt on the device, so each other name it uses is missing there.
    const ExitCase& c = GetParam();
    PutDeviceFile("there.txt", "present");
    if (c.fault != nullptr) {
        std::string error;
        ASSERT_TRUE(device.addFault(c.fault, &error)) << error;
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "PORT") {
            arg = Port();
        }
    }
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_NE(result.err.find(c.errText), std::string::npos) << result.err;
}

// The name function turns each row's name into its test name, so names must be unique and usable
// as identifiers. FirstFailureWins gets 9 from nothere.txt, the same code as MissingDeviceFile,
// and its message names that first operand rather than gone.txt.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExitStatusTable,
    ::testing::Values(
        ExitCase{"Success", {"get", "there.txt", "./copy.txt"}, nullptr, 0, ""},
        ExitCase{"MissingDeviceFile",
                 {"get", "nothere.txt"},
                 nullptr,
                 9,
                 "TRELM_DEVICE_ERROR_NONE_EXISTING_FILENAME"},
        ExitCase{"FirstFailureWins",
                 {"rm", "nothere.txt", "there.txt", "gone.txt"},
                 nullptr,
                 9,
                 "rm nothere.txt"},
        // Every request after the wake-up is refused with NAK.
        ExitCase{"RefusedDevice",
                 {"--port", "PORT", "ls"},
                 "*@2-=nak",
                 19,
                 "TRELM_ERROR_DEVICE_UNKNOWN_CMD"},
        ExitCase{
            "RefusedEverything", {"--port", "PORT", "df"}, "*=nak", 6, "no device answers on COM4"},
        ExitCase{"BadLineSettings",
                 {"--port", "PORT", "--mode", "baud=banana", "ls"},
                 nullptr,
                 5,
                 "the line settings \"baud=banana\" are probably not accepted"},
        ExitCase{"UnknownCommand", {"frobnicate"}, nullptr, 64, "unknown command"},
        ExitCase{"PortOutOfRange", {"--port", "256", "ls"}, nullptr, 64, "--port"},
        ExitCase{"OptionOfAnotherCommand", {"ls", "--attr", "r"}, nullptr, 64, "does not apply"},
        ExitCase{"MissingOperand", {"get"}, nullptr, 64, "get needs"},
        ExitCase{"BadAttribute", {"put", "x", "--attr", "w"}, nullptr, 64, "--attr"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(CliExitStatusTest, NoPortToSearchIs5) {
    // With the emulator's port gone the ports folder has no COM entry to try, which gives 5 and
    // not the 6 of a port that is present but silent.
    server.stop(); // removes the only port of the map
    const auto result = Run({"ls"});
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_NE(result.err.find("has no comN entries"), std::string::npos) << result.err;
}

TEST_F(CliExitStatusTest, PortWithoutAnyDeviceIs6) {
    // A line nobody answers on: the port search opens it and gives up.
    server.stop();
    // silent must stay in scope through Run: it is the only entry the ports folder has, linked as
    // COM9.
    trelm::test::PtyPair silent;
    silent.LinkAs(ports.Path(), 9);
    const auto result = Run({"ls"});
    EXPECT_EQ(result.exitStatus, 6);
    EXPECT_NE(result.err.find("no device answered on COM9"), std::string::npos) << result.err;
}

TEST_F(CliExitStatusTest, HelpDocumentsTheExitStatus) {
    // Checks only that the help text has an exit status section and the 64 line, not every code.
    const auto result = Run({"--help"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("Exit status:"), std::string::npos);
    EXPECT_NE(result.out.find("64  usage error"), std::string::npos);
}
