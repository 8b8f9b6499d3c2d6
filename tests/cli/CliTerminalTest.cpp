// Progress on a terminal, seen through a real pseudo-terminal (script from
// util-linux): a terminal that takes cursor controls gets the redrawn bars,
// a dumb one (TERM=dumb, as in Emacs' shell and plain CI consoles) or one
// without a type gets no escape byte at all, for one device and several.
#include "CliFleetTest.h"
#include "Missing.h"

#include <optional>
#include <string>
#include <unistd.h>

namespace {

struct TerminalRow {
    const char* name;
    std::optional<std::string> term; // nullopt: TERM unset
    const char* ports;
    bool bars; // cursor controls expected
};

const TerminalRow kRows[] = {
    {"DumbOneDevice", "dumb", "4", false},         {"DumbSeveralDevices", "dumb", "4,5", false},
    {"NoTypeOneDevice", std::nullopt, "4", false}, {"XtermOneDevice", "xterm", "4", true},
    {"XtermSeveralDevices", "xterm", "4,5", true},
};

void PrintTo(const TerminalRow& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

class CliTerminalTest : public CliFleetTest, public ::testing::WithParamInterface<TerminalRow> {};

TEST_P(CliTerminalTest, DrawsBarsOnlyWhereTheTerminalTakesThem) {
    constexpr const char* kScript = "/usr/bin/script";
    if (::access(kScript, X_OK) != 0) {
        QUARN_SKIP_MISSING("needs script (bsdutils)");
    }
    const TerminalRow& row = GetParam();
    WriteLocal("big.bin", Pattern(3000, 80));
    cli::test::CliRunner runner;
    Prepare(runner);
    runner.SetEnv("TERM", row.term);
    // script runs the tool on a pseudo-terminal of its own and copies what
    // the tool writes there (both streams) to its standard output.
    runner.SetWrapper(
        {"/bin/sh", "-c", std::string("exec ") + kScript + " -qefc \"$*\" /dev/null", "sh"});
    const auto result = runner.Run({"--port", row.ports, "put", "big.bin"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("big.bin: copied to the device"), std::string::npos) << result.out;
    const bool escapes = result.out.find('\x1b') != std::string::npos;
    EXPECT_EQ(escapes, row.bars) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Terminals, CliTerminalTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });
