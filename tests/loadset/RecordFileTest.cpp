// The record file: what it refuses to open (links, fifos and other files
// that are not regular ones), the owner and mode of a file it appends to, a
// line a killed writer left unfinished, and a write cut short, which leaves
// the file as it was.
#include "loadset/RecordFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using trelm::loadset::RecordFile;

// Whole file as bytes, with no newline translation.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Refusal {
    const char* name;
    // Makes `record` in the folder; returns what must stay as it was.
    std::function<void(const fs::path& folder, const fs::path& record)> plant;
    const char* words; // in the error
};

// Every row puts something other than a regular file at the record path; the test then checks that
// neither the link target nor "secret" was created or changed.
const Refusal kRefusals[] = {
    {"LinkToAnotherFile",
     [](const fs::path& folder, const fs::path& record) {
         std::ofstream(folder / "secret") << "root only\n";
         fs::create_symlink(folder / "secret", record);
     },
     "is a symbolic link"},
    {"LinkToNothing",
     [](const fs::path& folder, const fs::path& record) {
         fs::create_symlink(folder / "would-be-made", record);
     },
     "is a symbolic link"},
    {"FifoWithoutReader",
     [](const fs::path&, const fs::path& record) { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); },
     "is a fifo"},
    {"Folder", [](const fs::path&, const fs::path& record) { fs::create_directory(record); },
     "is a folder"},
    {"LinkToADevice",
     [](const fs::path&, const fs::path& record) { fs::create_symlink("/dev/null", record); },
     "is a symbolic link"},
};

class RecordFileRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(RecordFileRefuses, AndWritesNothing) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "station.jsonl";
    GetParam().plant(folder.Path(), record);
    const auto start = std::chrono::steady_clock::now();
    RecordFile file;
    std::string error;
    EXPECT_FALSE(file.Open(record.string(), error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "refused at once";
    EXPECT_NE(error.find(GetParam().words), std::string::npos) << error;
    EXPECT_FALSE(file.IsOpen());
    // Only the dangling-link row names this path; a refusal that still followed the link would
    // create it.
    EXPECT_FALSE(fs::exists(folder.Path() / "would-be-made"));
    // Only the first row makes "secret"; its content must be unchanged.
    if (fs::exists(folder.Path() / "secret")) {
        EXPECT_EQ(Read(folder.Path() / "secret"), "root only\n");
    }
}

// The row name becomes the test's name, so names must use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RecordFileRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A fifo that a reader holds open is refused as well (it opens at once).
TEST(RecordFile, RefusesAFifoWithAReader) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "station.jsonl";
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    // With a reader present, a writer's open would succeed at once, so the refusal has to come
    // from the file type; the non-blocking reader then reads 0 or -1, never a byte.
    const int reader = ::open(record.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RecordFile file;
    std::string error;
    EXPECT_FALSE(file.Open(record.string(), error));
    EXPECT_NE(error.find("is a fifo"), std::string::npos) << error;
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into it";
    ::close(reader);
}

// Mode 0620 and, as root, owner 65534 stay after an append and a sync, so the library writes into
// the same file instead of replacing it.
TEST(RecordFile, KeepsTheOwnerAndModeOfAFileItAppendsTo) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "station.jsonl";
    std::ofstream(record) << "{\"a\":1}\n";
    ASSERT_EQ(::chmod(record.c_str(), 0620), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);
    }
    RecordFile file;
    std::string error;
    ASSERT_TRUE(file.Open(record.string(), error)) << error;
    ASSERT_TRUE(file.Append("{\"b\":2}", error)) << error;
    ASSERT_TRUE(file.Sync(error)) << error;
    EXPECT_EQ(Read(record), "{\"a\":1}\n{\"b\":2}\n");
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0620u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
}

// The existing text ends without a newline; one newline is added before the first new line only,
// so "{\"cut\":" stays as its own unfinished line.
TEST(RecordFile, ALineLeftUnfinishedIsEndedBeforeTheNext) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "station.jsonl";
    std::ofstream(record) << "{\"whole\":1}\n{\"cut\":";
    RecordFile file;
    std::string error;
    ASSERT_TRUE(file.Open(record.string(), error)) << error;
    ASSERT_TRUE(file.Append("{\"next\":2}", error)) << error;
    ASSERT_TRUE(file.Append("{\"after\":3}", error)) << error;
    EXPECT_EQ(Read(record), "{\"whole\":1}\n{\"cut\":\n{\"next\":2}\n{\"after\":3}\n");
}

// The first Open creates the file; the second opens it too. Lines of 500 bytes and more,
// interleaved in call order, must come out exactly as written, none split or overwritten.
TEST(RecordFile, ANewFileIsMadeAndTwoWritersKeepTheirLinesWhole) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "new.jsonl";
    RecordFile first;
    RecordFile second;
    std::string error;
    ASSERT_TRUE(first.Open(record.string(), error)) << error;
    ASSERT_TRUE(second.Open(record.string(), error)) << error;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string a = "{\"first\":" + std::to_string(i) + "}";
        const std::string b = "{\"second\":" + std::string(500 + i, 'x') + "}";
        ASSERT_TRUE(first.Append(a, error)) << error;
        ASSERT_TRUE(second.Append(b, error)) << error;
        expected += a + "\n" + b + "\n";
    }
    EXPECT_EQ(Read(record), expected);
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// A write the file system cuts short (here the file size limit, as a full
// disk would) leaves no part of the line behind, and the next line that
// fits is written whole.
TEST(RecordFile, AWriteCutShortLeavesTheFileAsItWas) {
    trelm::test::TempDir folder;
    const fs::path record = folder.Path() / "station.jsonl";
    const std::string before = "{\"before\":1}\n";
    std::ofstream(record) << before;
    RecordFile file;
    std::string error;
    ASSERT_TRUE(file.Open(record.string(), error)) << error;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit fails the write with an error instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // before is 13 bytes, so the limit is 53: the long line (over 200 bytes) cannot fit, while
    // "{\"short\":2}" plus its newline is 12 bytes and fits.
    limited.rlim_cur = before.size() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool longLine = file.Append("{\"long\":\"" + std::string(200, 'x') + "\"}", error);
    // The next Append may overwrite error, so the first message is kept here.
    const std::string longError = error;
    const bool shortLine = file.Append("{\"short\":2}", error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(longLine);
    EXPECT_NE(longError.find("writing " + record.string() + " failed"), std::string::npos)
        << longError;
    EXPECT_TRUE(shortLine) << error;
    EXPECT_EQ(Read(record), before + "{\"short\":2}\n");
}

} // namespace
