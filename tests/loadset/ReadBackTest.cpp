// The read-back check: where two byte strings first differ, in words, and
// the private folder the device file is copied back into.
#include "loadset/ReadBack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using trelm::loadset::ReadBack;

// Equal strings give an empty result; otherwise sizes and the first differing index are given.
// Byte values (in upper-case hex) appear only when both strings have a byte at that index, and for
// a length difference the index is the shorter length: "abcd" against "ab" gives byte 2.
TEST(ReadBack, DifferenceSaysWhereTheBytesFirstDiffer) {
    struct Row {
        const char* name;
        std::string expected;
        std::string actual;
        std::string words;
    };
    const Row rows[] = {
        {"Equal", "abc", "abc", ""},
        {"BothEmpty", "", "", ""},
        {"OneByte", "abc", "abd",
         "3 bytes read back for 3 copied, the first difference at byte 2 "
         "(0x64 instead of 0x63)"},
        {"HighBytes", std::string("\x00\xff", 2), std::string("\x00\x7f", 2),
         "2 bytes read back for 2 copied, the first difference at byte 1 (0x7F instead of 0xFF)"},
        {"Shorter", "abcd", "ab", "2 bytes read back for 4 copied, the first difference at byte 2"},
        {"Longer", "ab", "abcd", "4 bytes read back for 2 copied, the first difference at byte 2"},
        {"NothingBack", "ab", "", "0 bytes read back for 2 copied, the first difference at byte 0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadBack::Difference(row.expected, row.actual), row.words) << row.name;
    }
}

// The folder's name starts with ".loadset-test-verify-", has mode 0700, and is deleted when the
// check goes out of scope at the closing brace.
TEST(ReadBack, TheCopyGoesIntoAPrivateFolderThatGoesWithTheCheck) {
    std::filesystem::path folder;
    {
        const ReadBack check("loadset-test");
        ASSERT_TRUE(check.Ok()) << check.Error();
        const std::filesystem::path copy = check.CopyPath();
        folder = copy.parent_path();
        EXPECT_EQ(folder.filename().string().rfind(".loadset-test-verify-", 0), 0u) << folder;
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        std::string data;
        EXPECT_FALSE(check.Take(data)) << "nothing copied yet";
        // The nine bytes include a zero byte, so Take must read the file whole and in binary form.
        std::ofstream(copy, std::ios::binary) << std::string("read\0back", 9);
        ASSERT_TRUE(check.Take(data));
        EXPECT_EQ(data, std::string("read\0back", 9));
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

} // namespace
