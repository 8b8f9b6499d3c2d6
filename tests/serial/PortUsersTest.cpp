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
// keep the port closed, stale ones are removed and replaced by ours.
TEST(UucpLockFiles, LivingHoldersKeepThePortStaleOnesAreRemoved) {
    ChildProcess living([] {});
    ChildProcess ended([] {});
    const pid_t gone = ended.Pid();
    ended.Kill();

    struct Row {
        const char* name;
        std::string content;
        bool held;
    };
    char text[16];
    const auto ascii = [&text](pid_t pid) {
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        return std::string(text);
    };
    int32_t binaryPid = living.Pid();
    const Row rows[] = {
        {"living process", ascii(living.Pid()), true},
        {"living process, binary id", std::string(reinterpret_cast<char*>(&binaryPid), 4), true},
        {"ended process", ascii(gone), false},
        {"this process, left behind", ascii(::getpid()), false},
        {"no process id", "garbage\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = (dir.Path() / "LCK..ttyS4").string();
        std::ofstream(file) << row.content;
        UucpLock lock(dir.Path().string());
        pid_t holder = -1;
        const UucpLock::Outcome outcome = lock.Acquire("/dev/ttyS4", holder);
        if (row.held) {
            EXPECT_EQ(outcome, UucpLock::Outcome::Held);
            EXPECT_EQ(Read(file), row.content) << "someone else's lock is left alone";
            EXPECT_EQ(PortUsers::Of("/dev/ttyS4", dir.Path().string()).size(), 1u);
        } else {
            EXPECT_EQ(outcome, UucpLock::Outcome::Taken);
            EXPECT_EQ(Read(file), ascii(::getpid()));
        }
    }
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
