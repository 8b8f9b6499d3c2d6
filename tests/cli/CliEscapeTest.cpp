// Device names that would act on a terminal or reorder what it shows, from
// the device to the tool's output: escaped in ls, in sync's lines (--dry-run
// too) and in its errors, and carried as \u escapes in JSON strings.
#include "CliEmulatorTest.h"

#include <QString>

#include <ostream>

namespace {

// Bytes that must never reach a terminal as they are: C0 and C1 controls
// (also as UTF-8), DEL, the bidirectional controls' UTF-8 lead bytes and
// bytes that are no UTF-8.
bool HasRawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            return true;
        }
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            return true;
        }
        if (byte == 0xE2 || byte == 0xED || byte == 0xD8) {
            return true; // U+202A.., U+2066.., U+200E/F; surrogates; U+061C
        }
    }
    return false;
}

struct NameCase {
    const char* label;
    std::string name;         // the bytes on the device
    std::string shown;        // a text line's form
    const char16_t* jsonName; // the name JSON gives back
    const char* jsonText;     // how the name stands in the JSON line
};

void PrintTo(const NameCase& row, std::ostream* os) {
    *os << row.label;
}

class CliEscapeNames : public CliEmulatorTest, public testing::WithParamInterface<NameCase> {};

TEST_P(CliEscapeNames, LsAndJsonEscapeThem) {
    const NameCase& row = GetParam();
    devsim::NvFile file;
    file.name = row.name;
    file.data = {'x'};
    std::string error;
    ASSERT_TRUE(device.plantFile(std::move(file), &error)) << error;

    const auto text = Run({"--port", Port(), "ls"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.OutLines(), (std::vector<std::string>{row.shown}));
    EXPECT_FALSE(HasRawControl(text.out)) << text.out;

    const auto json = Run({"--port", Port(), "--json", "ls"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto files = OfType(JsonLines(json), "file");
    ASSERT_EQ(files.size(), 1u) << json.out;
    EXPECT_EQ(files[0].value("name").toString(), QString::fromUtf16(row.jsonName));
    EXPECT_NE(json.out.find(row.jsonText), std::string::npos) << json.out;
    EXPECT_FALSE(HasRawControl(json.out)) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliEscapeNames,
    testing::Values(NameCase{"C1Control", "a\xC2\x9F.txt", "a\\xc2\\x9f.txt", u"a\u009F.txt",
                             "\"a\\u009f.txt\""},
                    NameCase{"UnpairedLowSurrogate", "\xED\xB0\x80.txt", "\\xed\\xb0\\x80.txt",
                             u"\u00ED\u00B0\u0080.txt", "\"\\u00ed\\u00b0\\u0080.txt\""},
                    NameCase{"RightToLeftOverride", "a\xE2\x80\xAEtxt.exe",
                             "a\\xe2\\x80\\xaetxt.exe", u"a\u202Etxt.exe", "\"a\\u202etxt.exe\""},
                    NameCase{"RightToLeftIsolate", "\xE2\x81\xA7x.cfg", "\\xe2\\x81\\xa7x.cfg",
                             u"\u2067x.cfg", "\"\\u2067x.cfg\""},
                    NameCase{"PlainUtf8StaysAsItIs", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt",
                             u"caf\u00E9.txt", "\"caf\xC3\xA9.txt\""}),
    [](const auto& info) { return std::string(info.param.label); });

// sync names every file it deletes or leaves, in its --dry-run and in its
// errors: a hostile device name is escaped in each.
TEST_F(CliEmulatorTest, SyncEscapesDeviceNamesInItsLinesAndErrors) {
    const std::vector<std::string> hostile = {"\x1b]2;owned\x07", "a\rb", "c\xE2\x80\xAEgpj.exe"};
    for (const std::string& name : hostile) {
        devsim::NvFile file;
        file.name = name;
        file.data = {'x'};
        std::string error;
        ASSERT_TRUE(device.plantFile(std::move(file), &error)) << error;
    }
    std::filesystem::create_directory(work.Path() / "load");

    const auto dry = Run({"--port", Port(), "sync", "--delete", "--dry-run", "load"});
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_FALSE(HasRawControl(dry.out + dry.err)) << dry.out << dry.err;
    for (const char* shown : {"\\x1b]2;owned\\a", "a\\rb", "c\\xe2\\x80\\xaegpj.exe"}) {
        EXPECT_NE(dry.out.find(shown), std::string::npos) << shown << "\n" << dry.out;
    }

    // The emulator refuses to delete names it would never make: the errors
    // name the files escaped.
    const auto refused = Run({"--port", Port(), "sync", "--delete", "load"});
    EXPECT_EQ(refused.exitStatus, 9) << refused.err;
    EXPECT_FALSE(HasRawControl(refused.out + refused.err)) << refused.out << refused.err;
    for (const char* shown :
         {"sync \\x1b]2;owned\\a:", "sync a\\rb:", "sync c\\xe2\\x80\\xaegpj.exe:"}) {
        EXPECT_NE(refused.err.find(shown), std::string::npos) << shown << "\n" << refused.err;
    }
}

} // namespace
