// A copy from the device that survives what happens around it: the data is
// on the disk before the name points to it, temporaries of killed copies are
// cleaned up, and links, owners and hard links of the destination are
// respected.
#include "EmulatorLibraryTest.h"
#include "LocalFiles.h"
#include "StagedFile.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using library_test::FolderEntries;
using library_test::ReadAll;

namespace {

// kNew is what the emulated device holds (SetUp puts it there) and kOld is what the destination
// holds before a copy; a recorded sync shows which of the two the destination read at that moment.
const std::string kNew = "the file as the device has it\n";
const std::string kOld = "the earlier file\n";

// What the sync hook saw: for each sync, whether it was of a folder and
// what the destination held at that moment.
struct SyncEvent {
    bool folder;
    std::string destination;
    // The defaulted equality lets a whole sequence of syncs be checked with one EXPECT_EQ.
    bool operator==(const SyncEvent&) const = default;
};
// Filled by RecordSync and cleared in SetUp; it is global because the hook is a plain function
// with nowhere else to keep state.
std::vector<SyncEvent> g_syncs;
// RecordSync dereferences this on every call, so it must point at the fixture's target (set in
// SetUp) before any copy runs with the hook installed.
const fs::path* g_destination = nullptr;
// When true, file syncs are recorded and then fail with EIO; folder syncs still go through.
bool g_failFileSyncs = false;

// Installed with SetSyncFunction: notes whether the descriptor is a folder and what the
// destination reads right now, then either fails the file sync or does the real fsync.
int RecordSync(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    const bool folder = S_ISDIR(info.st_mode);
    // Reading the destination at sync time shows whether the rename has happened: kOld means the
    // name still points at the earlier file.
    g_syncs.push_back({folder, ReadAll(*g_destination)});
    // The failure comes after the event is pushed, so a failed sync still shows up in g_syncs.
    if (g_failFileSyncs && !folder) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

class LibraryEmulatorDurableCopy : public EmulatorLibraryTest {
protected:
    // Resets the globals so that one test's syncs or failure switch never reach the next, then
    // puts "data.bin" on the device for every test to copy.
    void SetUp() override {
        EmulatorLibraryTest::SetUp();
        g_syncs.clear();
        g_failFileSyncs = false;
        g_destination = &target;
        PutFile("data.bin", kNew);
    }

    void TearDown() override {
        // Clearing the hook here rather than in each test means an ASSERT that ends a test early
        // still leaves no hook pointing at this fixture's globals.
        trelm::StagedFile::SetSyncFunction(nullptr);
        EmulatorLibraryTest::TearDown();
    }

    fs::path target = local.Path() / "data.bin";
};

// Exactly two syncs are expected: a file sync while the name still reads kOld (data on disk before
// the rename) and then a folder sync once it reads kNew (the rename itself made durable).
TEST_F(LibraryEmulatorDurableCopy, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    local.WriteFile("data.bin", kOld);
    trelm::StagedFile::SetSyncFunction(RecordSync);
    ASSERT_EQ(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_OK);
    EXPECT_EQ(g_syncs, (std::vector<SyncEvent>{{false, kOld}, {true, kNew}}));
    EXPECT_EQ(ReadAll(target), kNew);
}

// With every file sync failing, the copy fails, the earlier content stays under the name and the
// folder holds nothing but data.bin, so the temporary was deleted.
TEST_F(LibraryEmulatorDurableCopy, FailedSyncKeepsTheEarlierFileAndLeavesNoTemporary) {
    local.WriteFile("data.bin", kOld);
    trelm::StagedFile::SetSyncFunction(RecordSync);
    g_failFileSyncs = true;
    EXPECT_EQ(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_ERROR_PC_FILE_IO_FAILED);
    EXPECT_EQ(ReadAll(target), kOld);
    EXPECT_EQ(FolderEntries(local.Path()), std::vector<std::string>{"data.bin"});
}

// The host part of this library's temporary names.
std::string HostTag() {
    // The buffer is zeroed and gethostname is given one byte less than its size, so even a cut-off
    // name keeps a terminating zero.
    char host[HOST_NAME_MAX + 1] = {};
    EXPECT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string tag(host);
    for (char& c : tag) {
        // '/' and '.' become '_' so that the tag matches how the library writes the host into its
        // temporary names.
        c = (c == '/' || c == '.') ? '_' : c;
    }
    return tag;
}

// The number of a process that has ended (and been reaped).
pid_t EndedProcess() {
    // The child exits at once and the parent reaps it, so the returned number names a process that
    // is no longer running.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return child;
}

// Another host's name of the same length as this one's.
std::string SameLengthOtherHost(const std::string& host) {
    std::string other = host;
    // Only the first character changes, so the length stays the same; picking 'y' when it is
    // already 'x' makes sure the name really differs.
    other[0] = other[0] == 'x' ? 'y' : 'x';
    return other;
}

// When not running as root, exactly two rows are removed: a temporary with this host, a finished
// process, a time a day back and our own owner. Every row that differs in one of these (running
// process, newer time, other host, other owner) or that lacks the host and process parts is kept.
TEST_F(LibraryEmulatorDurableCopy, StaleTemporariesOfKilledCopiesAreRemoved) {
    const std::string host = HostTag();
    const std::string gone = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getpid());
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
    // Another user's file: only the superuser can make one here.
    const bool asRoot = ::geteuid() == 0;
    struct Row {
        const char* name;
        std::string file;
        fs::file_time_type written;
        bool removed;
        // Every row is owned by the effective user unless it names another owner; only the
        // other-user row does.
        uid_t owner = ::geteuid();
    };
    const Row rows[] = {
        {"killed copy", ".trelm-" + host + "-" + gone + "-abcdefghijkl.part", longAgo, true},
        {"running copy", ".trelm-" + host + "-" + alive + "-abcdefghijkl.part", longAgo, false},
        {"newer than this copy", ".trelm-" + host + "-" + gone + "-mnopqrstuvwx.part", later,
         false},
        {"other machine", ".trelm-elsewhere-" + gone + "-abcdefghijkl.part", longAgo, false},
        {"other machine, a name as long as this one's",
         ".trelm-" + SameLengthOtherHost(host) + "-" + gone + "-abcdefghijkl.part", longAgo, false},
        {"another user's, of a killed copy", ".trelm-" + host + "-" + gone + "-yzabcdefghij.part",
         longAgo, !asRoot, asRoot ? 65534u : ::geteuid()},
        {"not a temporary of ours", ".trelm-abcdefghijkl.part", longAgo, false},
        {"user's file", "notes.part", longAgo, false},
    };
    for (const Row& row : rows) {
        const fs::path file = local.WriteFile(row.file, "left over");
        fs::last_write_time(file, row.written);
        // A group of -1 leaves the group as it is; lchown changes the entry itself, never
        // something it links to.
        ASSERT_EQ(::lchown(file.c_str(), row.owner, static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_OK);
    EXPECT_EQ(ReadAll(target), kNew);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fs::exists(local.Path() / row.file), !row.removed);
    }
}

// The destination name is a symbolic link of each kind in turn; the copy must put a regular file
// there and leave the link's target and both folders unchanged.
TEST_F(LibraryEmulatorDurableCopy, LinkIsReplacedAndWhatItPointsToIsKept) {
    const fs::path outside = local.Path() / "outside";
    fs::create_directory(outside);
    const fs::path victim = local.WriteFile("outside/victim", kOld);
    struct Row {
        const char* name;
        fs::path linkTarget;
    };
    const Row rows[] = {
        {"link to a file elsewhere", victim},
        {"relative link out of the folder", "../outside/victim"},
        {"dangling", outside / "missing"},
        {"loop", target},
    };
    // A folder of its own, so that FolderEntries sees only the destination and not "outside".
    const fs::path folder = local.Path() / "dl";
    fs::create_directory(folder);
    const fs::path name = folder / "data.bin";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_symlink(row.linkTarget, name);
        ASSERT_EQ(TRELM_CopyFileFromDevice("data.bin", name.c_str()), TRELM_OK);
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_EQ(ReadAll(name), kNew);
        EXPECT_EQ(ReadAll(victim), kOld);
        EXPECT_EQ(FolderEntries(outside), std::vector<std::string>{"victim"});
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"data.bin"});
        // Removing the file lets the next row create its link under the same name.
        fs::remove(name);
    }
}

TEST_F(LibraryEmulatorDurableCopy, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another owner";
    }
    const fs::path old = local.WriteFile("data.bin", kOld);
    // Only possible as root, hence the skip above; after the copy, owner, group and all mode bits
    // (07777 includes set-id and sticky) must match the earlier file.
    ASSERT_EQ(chown(old.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_OK);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(target), kNew);
}

// Same inode, still two links and new content under both names: the file was rewritten in place,
// since replacing the name by a rename would give it a new inode and leave other-name.bin with
// kOld.
TEST_F(LibraryEmulatorDurableCopy, HardLinkedFileIsRewrittenInPlace) {
    const fs::path old = local.WriteFile("data.bin", kOld);
    const fs::path other = local.Path() / "other-name.bin";
    fs::create_hard_link(old, other);
    struct stat before {};
    ASSERT_EQ(stat(old.c_str(), &before), 0);

    ASSERT_EQ(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_OK);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadAll(target), kNew);
    EXPECT_EQ(ReadAll(other), kNew);
    EXPECT_EQ(FolderEntries(local.Path()),
              (std::vector<std::string>{"data.bin", "other-name.bin"}));
}

TEST_F(LibraryEmulatorDurableCopy, HardLinkedFileIsUntouchedByAFailedCopy) {
    const char* faults[] = {"READ_NV_FILE_DATA_PACKET@1=packet:+1",
                            "NV_FILE_GET_FILE_INFO_ALL_FILES=nak"};
    const fs::path old = local.WriteFile("data.bin", kOld);
    const fs::path other = local.Path() / "other-name.bin";
    fs::create_hard_link(old, other);
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // Faults are cleared first, so each pass runs with a single fault; after any failure both
        // names still read kOld and share one file.
        emulator.clearFaults();
        AddFault(fault);
        EXPECT_NE(TRELM_CopyFileFromDevice("data.bin", target.c_str()), TRELM_OK);
        EXPECT_EQ(ReadAll(target), kOld);
        EXPECT_EQ(ReadAll(other), kOld);
        EXPECT_EQ(fs::hard_link_count(target), 2u);
    }
}

} // namespace
