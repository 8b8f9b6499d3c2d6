// Who else uses a port: UUCP lock files (read, written, stale ones removed)
// and the processes that lock or hold a device open, as fuser finds them.
#include "portmap/PortUsers.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "portmap/UucpLock.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using trelm::portmap::PortUsers;
using trelm::portmap::UucpLock;
using trelm::test::TempDir;

using trelm::test::ChildProcess;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UucpLockNames, FollowTheConvention) {
    const UucpLock lock("/run/lock");
    EXPECT_EQ(lock.PathFor("/dev/ttyUSB0"), "/run/lock/LCK..ttyUSB0");
    EXPECT_EQ(lock.PathFor("/dev/pts/3"), "/run/lock/LCK..pts_3");
    EXPECT_EQ(lock.PathFor("/dev/serial/by-id/x"), "/run/lock/LCK..serial_by-id_x");
    EXPECT_EQ(lock.PathFor("/tmp/dev/ttyS0"), "/run/lock/LCK..ttyS0");
}

TEST(UucpLockFiles, OursWhileHeldGoneAfterwards) {
    TempDir dir;
    const std::string device = "/dev/ttyUSB7";
    const std::string file = (dir.Path() / "LCK..ttyUSB7").string();
    pid_t holder = 0;
    {
        UucpLock lock(dir.Path().string());
        ASSERT_EQ(lock.Acquire(device, holder), UucpLock::Outcome::Taken);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
        EXPECT_EQ(Read(file), expected) << "ten digits and a newline";
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        // This process's own lock keeps no one of this process out.
        EXPECT_FALSE(UucpLock(dir.Path().string()).Holder(device).has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A lock file in every form it may take: the ones naming a living process
// keep the port closed, stale ones are removed and replaced by ours, and one
// that names no process at all counts as held (as minicom counts it), with
// the reason and the command that removes it.
TEST(UucpLockFiles, LivingHoldersKeepThePortStaleOnesAreRemoved) {
    ChildProcess living([] {});
    ChildProcess ended([] {});
    const pid_t gone = ended.Pid();
    ended.Kill();

    enum class Kind { File, Folder, Fifo, Link };
    struct Row {
        const char* name;
        std::string content;
        bool held;
        const char* reason = nullptr; // for a lock that names no process
        Kind kind = Kind::File;
    };
    char text[16];
    const auto ascii = [&text](pid_t pid) {
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        return std::string(text);
    };
    const std::string living10 = ascii(living.Pid());
    const std::string gone10 = ascii(gone);
    int32_t binaryPid = living.Pid();
    int32_t binaryGone = gone;
    const Row rows[] = {
        {"living process", living10, true},
        {"living process, binary id", std::string(reinterpret_cast<char*>(&binaryPid), 4), true},
        // Four bytes of ASCII are text, not a binary number: process 1 lives.
        {"living process, 4 bytes of ASCII", "  1\n", true},
        {"living process, 1 byte of ASCII", "1", true},
        {"living process, long ASCII", std::string(300, ' ') + std::to_string(living.Pid()) + "\n",
         true},
        {"living process, its name after the id", " " + std::to_string(living.Pid()) + " minicom\n",
         true},
        {"ended process", gone10, false},
        {"ended process, binary id", std::string(reinterpret_cast<char*>(&binaryGone), 4), false},
        {"ended process, 4 bytes that are no text", "\x7f\x7f\x7f\x7f", false},
        {"ended process, after a megabyte of blanks", std::string(1000000, ' ') + gone10, false},
        {"this process, left behind", ascii(::getpid()), false},
        {"no process id", "garbage\n", true, "it holds no process number"},
        {"empty", "", true, "it is empty"},
        {"zero", "0\n", true, "its number 0 is no process number"},
        {"beyond any process number", "99999999999\n", true,
         "its number 99999999999 is no process number"},
        {"longer than any lock file", std::string((1 << 20) + 1, '1'), true,
         "it is longer than any lock file"},
        {"a folder", "", true, "it is a folder", Kind::Folder},
        {"a fifo", "", true, "it is no regular file", Kind::Fifo},
        {"a symbolic link", "", true, "it is a symbolic link", Kind::Link},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = (dir.Path() / "LCK..ttyS4").string();
        switch (row.kind) {
        case Kind::File:
            std::ofstream(file) << row.content;
            break;
        case Kind::Folder:
            ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
            break;
        case Kind::Link:
            ASSERT_EQ(::symlink(living10.c_str(), file.c_str()), 0);
            break;
        }
        UucpLock lock(dir.Path().string());
        pid_t holder = -1;
        const UucpLock::Outcome outcome = lock.Acquire("/dev/ttyS4", holder);
        if (!row.held) {
            EXPECT_EQ(outcome, UucpLock::Outcome::Taken);
            EXPECT_EQ(Read(file), ascii(::getpid()));
            continue;
        }
        EXPECT_EQ(outcome, UucpLock::Outcome::Held);
        if (row.kind == Kind::File) {
            EXPECT_EQ(Read(file), row.content) << "someone else's lock is left alone";
        }
        const auto users = PortUsers::Of("/dev/ttyS4", dir.Path().string());
        ASSERT_EQ(users.size(), 1u);
        const std::string sentence = PortUsers::Sentence(users);
        if (row.reason != nullptr) {
            EXPECT_EQ(holder, 0);
            EXPECT_NE(sentence.find(std::string("which names no process (") + row.reason + ")"),
                      std::string::npos)
                << sentence;
            EXPECT_NE(sentence.find("if no program uses the port, remove it: rm " + file),
                      std::string::npos)
                << sentence;
        } else {
            EXPECT_GT(holder, 0);
            EXPECT_NE(sentence.find("locked by process " + std::to_string(holder)),
                      std::string::npos)
                << sentence;
            EXPECT_NE(
                sentence.find("if that process does not use the port, remove the file: rm " + file),
                std::string::npos)
                << sentence;
        }
    }
}

// A lock this user cannot read (mode 000, another user's) names no process
// for it: held, and the reason says so. The superuser reads every file, so
// the check runs as uid 65534 then.
TEST(UucpLockFiles, AnUnreadableLockIsHeldAndSaysWhy) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string file = (dir.Path() / "LCK..ttyS4").string();
    std::ofstream(file) << "garbage";
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        UucpLock lock(dir.Path().string());
        pid_t holder = -1;
        const bool held = lock.Acquire("/dev/ttyS4", holder) == UucpLock::Outcome::Held;
        const bool said =
            lock.NoProcessReason("/dev/ttyS4").find("it cannot be read") != std::string::npos;
        ::_exit(held && said ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become uid 65534";
}

TEST(UucpLockFiles, AFolderWeMayNotWriteIsNoError) {
    TempDir dir;
    UucpLock missing((dir.Path() / "none").string());
    pid_t holder = 0;
    EXPECT_EQ(missing.Acquire("/dev/ttyS0", holder), UucpLock::Outcome::NotWritable);
    if (::geteuid() != 0) {
        ::chmod(dir.Path().c_str(), 0555);
        UucpLock readOnly(dir.Path().string());
        EXPECT_EQ(readOnly.Acquire("/dev/ttyS0", holder), UucpLock::Outcome::NotWritable);
        ::chmod(dir.Path().c_str(), 0755);
    }
}

// Another process that holds the line open (a terminal program) or locks it
// is found; the process at the master side of a pseudo-terminal (an
// emulator, holding its slave open as well) and this process are not users.
TEST(PortUsersOfADevice, OpenersAndLockersButNotTheLinesOtherEnd) {
    TempDir locks;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string device = name;
    // The emulator: both sides of the line, in a process of its own.
    ChildProcess emulator([] {});
    ::close(master);
    ::close(slave);
    EXPECT_TRUE(PortUsers::Of(device, locks.Path().string()).empty());

    ChildProcess terminal([&device] {
        static const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        (void)fd;
    });
    auto users = PortUsers::Of(device, locks.Path().string());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].pid, terminal.Pid());
    EXPECT_EQ(users[0].how, PortUsers::How::Open);
    EXPECT_NE(
        PortUsers::Sentence(users).find("in use by process " + std::to_string(terminal.Pid())),
        std::string::npos);
    terminal.Kill();

    ChildProcess locker([&device] {
        static const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        ::flock(fd, LOCK_EX);
    });
    users = PortUsers::Of(device, locks.Path().string());
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users[0].how, PortUsers::How::Locked);
    EXPECT_NE(PortUsers::Sentence(users).find("locked by process " + std::to_string(locker.Pid())),
              std::string::npos);
    locker.Kill();

    // This process opening it is no other user.
    const int own = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_TRUE(PortUsers::Of(device, locks.Path().string()).empty());
    ::close(own);
}

} // namespace
