// The JSON Schemas that ship with trelmctl (tools/trelmctl/schema) against
// real output: the --json lines and the --record lines of put, sync and a
// run over several devices (with a failing port, a refused file and tags)
// validate, and a line with a field of the wrong type does not. The check is
// Debian's python3-jsonschema.
#include "CliFleetTest.h"
#include "Missing.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

constexpr const char* kPython = "/usr/bin/python3";

} // namespace

class CliSchemaTest : public CliFleetTest {
protected:
    void SetUp() override {
        const std::string probe = std::string(kPython) + " -c 'import jsonschema' 2>/dev/null";
        if (std::system(probe.c_str()) != 0) {
            QUARN_SKIP_MISSING("needs python3-jsonschema");
        }
        CliFleetTest::SetUp();
    }

    // Appends a run's standard output to `file` in the working folder.
    void Keep(const cli::test::CliResult& result, const std::string& file) const {
        std::ofstream(work.Path() / file, std::ios::app | std::ios::binary) << result.out;
    }

    // The validator's exit status for the lines of `file` (output or record)
    // and what it said.
    int Validate(const char* kind, const std::string& file, std::string& said) const {
        const std::string report = (work.Path() / "validator.txt").string();
        const std::string command = std::string(kPython) + " '" + QUARN_SCHEMA_VALIDATOR + "' '" +
                                    QUARN_SCHEMA_DIR + "' " + kind + " '" +
                                    (work.Path() / file).string() + "' >'" + report + "' 2>&1";
        const int status = std::system(command.c_str());
        said = ReadFile(report);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(CliSchemaTest, RealOutputAndRecordsValidateAndAWrongTypeDoesNot) {
    WriteLocal("load/a.cfg", Pattern(300, 70));
    WriteLocal("load/b.bin", Pattern(1500, 71));
    WriteLocal("load/toolong.conf", "no 8.3 name");
    WriteLocal("one.cfg", Pattern(90, 72));
    const std::vector<std::vector<std::string>> runs = {
        {"--json", "--port", "4", "put", "--verify", "--record", "r.jsonl", "one.cfg",
         "nothing.cfg"},
        {"--json", "--port", "4", "sync", "--record", "r.jsonl", "--tag", "station=bench-3",
         "load"},
        {"--json", "--port", "4,5,6,9", "sync", "--verify", "--delete", "--record", "-", "--tag",
         "lot=L42", "--tag", "operator=J\xC3\xBCrgen", "load"},
        {"--json", "--port", "4,5", "ls", "-a"},
        {"--json", "--port", "4", "diff", "--delete", "load"},
        {"--json", "--port", "4", "info"},
        {"--json", "--port", "4", "df"},
        {"--json", "--port", "4", "exists", "a.cfg"},
        {"--json", "ports", "--probe"},
        {"--json", "ls", "--no-such-option"},
    };
    for (const auto& args : runs) {
        const auto result = Run(args);
        EXPECT_FALSE(result.out.empty()) << args[3];
        Keep(result, "out.jsonl");
    }
    const std::string out = ReadFile(work.Path() / "out.jsonl");
    for (const char* type : {"\"type\":\"progress\"", "\"type\":\"result\"", "\"type\":\"record\"",
                             "\"type\":\"summary\"", "\"type\":\"error\"", "\"type\":\"diff\"",
                             "\"type\":\"sync\"", "\"type\":\"port\"", "\"ok\":false"}) {
        EXPECT_NE(out.find(type), std::string::npos) << "the output shows no " << type;
    }

    std::string said;
    EXPECT_EQ(Validate("output", "out.jsonl", said), 0) << said;
    EXPECT_EQ(Validate("record", "r.jsonl", said), 0) << said;

    // The same lines with one field of the wrong type fail.
    std::string records = ReadFile(work.Path() / "r.jsonl");
    const std::size_t size = records.find("\"size\":300,");
    ASSERT_NE(size, std::string::npos) << records;
    records.replace(size, 11, "\"size\":\"300\",");
    std::ofstream(work.Path() / "wrong-record.jsonl", std::ios::binary) << records;
    EXPECT_EQ(Validate("record", "wrong-record.jsonl", said), 1) << said;
    EXPECT_NE(said.find("size"), std::string::npos) << said;

    std::string lines = out;
    const std::size_t done = lines.find("\"done\":true");
    ASSERT_NE(done, std::string::npos);
    lines.replace(done, 11, "\"done\":\"yes\"");
    std::ofstream(work.Path() / "wrong-out.jsonl", std::ios::binary) << lines;
    EXPECT_EQ(Validate("output", "wrong-out.jsonl", said), 1) << said;
    EXPECT_NE(said.find("done"), std::string::npos) << said;
}
