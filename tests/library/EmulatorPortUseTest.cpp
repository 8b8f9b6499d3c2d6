// Ports as other programs use them, end to end against the emulator: UUCP
// lock files (another's keeps the port closed, a stale one goes, ours is
// there while we hold the port), a port search that leaves a port another
// program holds alone, and line settings given back when a port is closed.
#include "ChildProcess.h"
#include "EmulatorLibraryTest.h"
#include "PtyPair.h"
#include "portmap/UucpLock.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using trelm::test::ChildProcess;

namespace {

using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

class PortUse : public EmulatorLibraryTest {
protected:
    void SetUp() override {
        EmulatorLibraryTest::SetUp();
        CloseSession();
        lockFile = trelm::portmap::UucpLock().PathFor(server.slavePath());
    }
    void TearDown() override {
        CloseSession();
        if (ReadText(lockFile) != LockText(::getpid())) {
            ::unlink(lockFile.c_str()); // a lock this test wrote for another process
        }
        EmulatorLibraryTest::TearDown();
    }

    std::string lockFile;
};

TEST_F(PortUse, ALockOfALivingProcessKeepsThePortClosed) {
    ChildProcess minicom([] {});
    std::ofstream(lockFile) << LockText(minicom.Pid());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, server.slavePath().c_str(), IN_OPEN), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TRELM_Init(kComPort, ""), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    uint32_t port = 0;
    EXPECT_EQ(TRELM_ScanComPortsForDevice("", &port), TRELM_ERROR_COMPORT_NOT_OPENED);
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the port was opened";
    ::close(watch);
    EXPECT_TRUE(emulator.requestLog().empty()) << "nothing is sent";
    EXPECT_EQ(ReadText(lockFile), LockText(minicom.Pid())) << "another's lock stays";
}

TEST_F(PortUse, AStaleLockGoesAndOursIsThereWhileWeHoldThePort) {
    ChildProcess ended([] {});
    const pid_t gone = ended.Pid();
    ended.Kill();
    std::ofstream(lockFile) << LockText(gone);

    ASSERT_EQ(TRELM_Init(kComPort, ""), TRELM_OK);
    EXPECT_EQ(ReadText(lockFile), LockText(::getpid()));
    uint32_t a = 0;
    uint32_t b = 0;
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&a, &b), TRELM_OK);
    CloseSession();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// A process of ours killed with SIGKILL leaves its lock; the next open
// cleans it up.
TEST_F(PortUse, TheLockOfAKilledProcessIsCleanedUpAtTheNextOpen) {
    ChildProcess killed([] {
        if (TRELM_Init(kComPort, "") != TRELM_OK) {
            ::_exit(1);
        }
    });
    EXPECT_EQ(ReadText(lockFile), LockText(killed.Pid()));
    EXPECT_EQ(TRELM_Init(kComPort, ""), TRELM_ERROR_COMPORT_NOT_OPENED) << "still held";
    const pid_t child = killed.Pid();
    killed.Kill();
    EXPECT_EQ(ReadText(lockFile), LockText(child)) << "kill -9 leaves the lock";

    ASSERT_EQ(TRELM_Init(kComPort, ""), TRELM_OK);
    EXPECT_EQ(ReadText(lockFile), LockText(::getpid()));
}

// Another port of the map, held open by a terminal program (no lock): the
// search finds the device on its own port and never touches the held one.
// A port that nobody holds is probed, and afterwards has its settings back.
TEST_F(PortUse, TheSearchLeavesAHeldPortAloneAndGivesProbedPortsTheirSettingsBack) {
    trelm::test::PtyPair held;
    trelm::test::PtyPair idle;
    held.LinkAs(ports.Path(), 3);
    idle.LinkAs(ports.Path(), 4);
    // Both as a terminal program leaves a line: 115200 baud, canonical mode
    // with echo and signals.
    for (int fd : {held.Slave(), idle.Slave()}) {
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        ::cfsetspeed(&settings, B115200);
        settings.c_lflag |= ICANON | ECHO | ISIG;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
    }
    termios before{};
    ASSERT_EQ(::tcgetattr(held.Slave(), &before), 0);
    ChildProcess terminal([&held] {
        // A terminal program has the line open, not its other end.
        ::close(held.Master());
        static const int fd = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        (void)fd;
    });

    uint32_t found = 0;
    ASSERT_EQ(TRELM_ScanComPortsForDevice("", &found), TRELM_OK);
    EXPECT_EQ(found, kComPort);

    for (const trelm::test::PtyPair* line : {&held, &idle}) {
        termios after{};
        ASSERT_EQ(::tcgetattr(line->Slave(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << line->SlavePath();
        EXPECT_EQ(after.c_iflag, before.c_iflag) << line->SlavePath();
        EXPECT_EQ(after.c_oflag, before.c_oflag) << line->SlavePath();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << line->SlavePath();
        EXPECT_EQ(::cfgetospeed(&after), B115200) << line->SlavePath();
    }
    const auto bytesWaiting = [](int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
    };
    EXPECT_FALSE(bytesWaiting(held.Master())) << "a byte reached the held port";
    EXPECT_TRUE(bytesWaiting(idle.Master())) << "the idle port was probed";
}

} // namespace
