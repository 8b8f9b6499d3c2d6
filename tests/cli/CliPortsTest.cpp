// ports: the port map as the library sees it, and in plain words why a port
// cannot be opened.
#include "CliEmulatorTest.h"
#include "Missing.h"

#include "PtyPair.h"
#include "portmap/PortUsers.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using trelm::portmap::PortUsers;

// The fixture adds one lookup to CliEmulatorTest, whose ports folder, emulator server, device log,
// work folder and Run are what every test below works with.
class CliPortsTest : public CliEmulatorTest {
protected:
    // The JSON object of COM `number` in a --json ports run.
    static QJsonObject PortObject(const std::vector<QJsonObject>& lines, int number) {
        // Only the lines OfType picks out as "port" are searched, and the first whose "port" field
        // equals number wins, so a second object for the same COM is never looked at.
        for (const QJsonObject& line : OfType(lines, "port")) {
            if (line.value("port").toInt() == number) {
                return line;
            }
        }
        // A missing port is a non-fatal failure, and the empty object returned makes the caller's
        // field checks fail too instead of crashing.
        ADD_FAILURE() << "COM" << number << " not listed";
        return {};
    }
};

TEST_F(CliPortsTest, ListsEveryEntryWithItsState) {
    // A link to a path that does not exist is expected to be listed as "missing", with the target
    // it points at quoted in the message.
    std::filesystem::create_symlink("/dev/pts/nonexistent", ports.Path() / "com6");
    // com07 must not be listed: the five port objects counted below are COM4 to COM8, so this
    // entry is not one of them.
    std::filesystem::create_symlink("/dev/null", ports.Path() / "com07"); // not a port name
    // A fifo where a port should be is expected to be "unusable" and left unprobed.
    ASSERT_EQ(::mkfifo((ports.Path() / "com7").c_str(), 0600), 0);
    // A plain file holding a network address becomes COM8; port 1 on loopback has nobody
    // listening, so its probe must not answer.
    std::ofstream(ports.Path() / "com8") << "rfc2217://127.0.0.1:1\n";
    // COM5 is a pseudo-terminal that this test process opens and locks with flock itself, so the
    // tool must report it busy and name this process as the holder.
    trelm::test::PtyPair held;
    held.LinkAs(ports.Path(), 5);
    const int fd = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // The descriptor is closed only after the run, so the lock covers the whole probe.
    const auto result = Run({"--json", "ports", "--probe"});
    ::close(fd);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = JsonLines(result);
    ASSERT_EQ(OfType(lines, "port").size(), 5u);

    const QJsonObject emulator = PortObject(lines, 4);
    EXPECT_EQ(emulator.value("state").toString(), "available");
    EXPECT_EQ(emulator.value("device").toString().toStdString(), server.slavePath());
    EXPECT_TRUE(emulator.value("answers").toBool());
    EXPECT_EQ(emulator.value("info1").toInt(), 2);

    const QJsonObject busy = PortObject(lines, 5);
    EXPECT_EQ(busy.value("state").toString(), "busy");
    // Only the pid and the opening parenthesis are matched; the process name that follows is left
    // unchecked.
    const std::string holder = "process " + std::to_string(::getpid()) + " (";
    EXPECT_NE(busy.value("message").toString().toStdString().find(holder), std::string::npos)
        << busy.value("message").toString().toStdString();
    EXPECT_FALSE(busy.contains("answers")) << "a busy port is not probed";

    const QJsonObject missing = PortObject(lines, 6);
    EXPECT_EQ(missing.value("state").toString(), "missing");
    EXPECT_NE(missing.value("message").toString().indexOf("/dev/pts/nonexistent"), -1);

    const QJsonObject fifo = PortObject(lines, 7);
    EXPECT_EQ(fifo.value("state").toString(), "unusable");
    EXPECT_NE(fifo.value("message").toString().indexOf("is a fifo, not a serial port"), -1);
    EXPECT_FALSE(fifo.contains("answers")) << "what is no port is not probed";

    const QJsonObject network = PortObject(lines, 8);
    EXPECT_EQ(network.value("address").toString(), "rfc2217://127.0.0.1:1");
    EXPECT_EQ(network.value("device").toString(), "rfc2217://127.0.0.1:1");
    EXPECT_FALSE(network.value("answers").toBool()) << "nobody listens there";
}

// A TRELM_PORTS that cannot be the port map: the tool names no port, opens
// none, and says why, for ports as for a command.
TEST_F(CliPortsTest, AnUnusablePortMapNamesNoPortAndSaysWhy) {
    // Each row is a TRELM_PORTS value that cannot serve as the port map, with the reason the tool
    // must print after the folder's path.
    struct Row {
        const char* name;
        std::string value;
        const char* reason;
    };
    const auto file = work.Path() / "file";
    std::ofstream(file) << "x";
    // The emulator is linked into the world-writable folder as com4, so that folder does hold a
    // working port and the refusal can come only from its mode.
    const auto open = work.Path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    server.linkInto(open.string(), 4);
    const Row rows[] = {
        {"missing", (work.Path() / "gone").string(), "does not exist"},
        {"file", file.string(), "is not a folder"},
        {"writable by others", open.string(), "is writable by other users (mode 0777)"},
    };
    // Every bad map is tried with the listing and with a command on COM4, six runs in all, and
    // each must exit 5 with nothing on standard output.
    for (const Row& row : rows) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"ports"}, std::vector<std::string>{"--port", "4", "ls"}}) {
            SCOPED_TRACE(std::string(row.name) + ": " + args.back());
            cli::test::CliRunner runner;
            Prepare(runner);
            runner.SetEnv("TRELM_PORTS", row.value);
            const auto result = runner.Run(args);
            EXPECT_EQ(result.exitStatus, 5) << result.err;
            EXPECT_NE(result.err.find("no COM port: the TRELM_PORTS folder " + row.value + " " +
                                      row.reason),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
    // Checked after all six runs: not one request reached the emulator.
    EXPECT_TRUE(device.requestLog().empty());
}

// A UUCP lock file of a living process (minicom, ser2net) keeps the port
// closed at once, names the process and how to remove a stale lock, and
// nothing is sent. Four bytes of ASCII are a process number written as text
// (process 1 lives), and a lock that names no process counts as held, as
// minicom counts it.
TEST_F(CliPortsTest, ALockFileOfAnotherProgramKeepsThePortClosed) {
    // The child turns into /bin/sleep, a living process whose pid the lock file can name;
    // _exit(127) runs only if the exec fails.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The lock name comes from the device path without its "/dev/" prefix, with slashes made
    // underscores: /dev/pts/3 gives /run/lock/LCK..pts_3.
    std::string name = server.slavePath().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string lock = "/run/lock/LCK.." + name;
    char text[16];
    // The pid is written as text, right-aligned in ten characters and ended by a newline; pid 4242
    // gives six spaces, 4242 and a newline, 11 bytes.
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
    struct Row {
        const char* label;
        std::string content;
        std::string says;
    };
    const Row rows[] = {
        {"a living program", text,
         "busy: locked by process " + std::to_string(holder) + " (sleep) through the lock file " +
             lock + "; if that process does not use the port, remove the file: rm " + lock},
        {"four bytes of ASCII", "  1\n",
         "busy: locked by process " + PortUsers::Describe(1) + " through the lock file " + lock},
        {"no process", "",
         "busy: locked through the lock file " + lock +
             ", which names no process (it is empty); if no program uses the port, remove it: "
             "rm " +
             lock},
    };
    // Each row writes the lock, times a command, lists the ports, then reads the lock back before
    // unlinking it, so the next row starts without one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::ofstream(lock) << row.content;
        const auto start = std::chrono::steady_clock::now();
        const auto result = Run({"--port", "4", "ls"});
        const auto took = std::chrono::steady_clock::now() - start;
        const auto listed = Run({"ports"});
        std::ifstream kept(lock);
        const std::string content((std::istreambuf_iterator<char>(kept)),
                                  std::istreambuf_iterator<char>());
        ::unlink(lock.c_str());

        EXPECT_EQ(result.exitStatus, 5) << result.err;
        // Under a second shows the lock refuses the port at once rather than after a wait.
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_NE(listed.out.find(row.says), std::string::npos) << listed.out;
        // The tool must neither rewrite nor delete the lock, even the empty one it calls stale.
        EXPECT_EQ(content, row.content) << "the lock is left as it was";
        EXPECT_TRUE(device.requestLog().empty()) << "nothing is sent";
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A named port that another program holds open without a lock (a terminal
// program, a script writing to it) is refused as the search refuses it:
// nothing is sent there, unless --force.
TEST_F(CliPortsTest, ANamedPortAnotherProgramHoldsOpenIsLeftAloneUnlessForced) {
    // The path is taken before the fork so the child only needs a string.
    const std::string slave = server.slavePath();
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Nothing of the test's own: it holds the emulator's side of the line.
        ::close_range(3, ~0u, 0);
        // The child opens the line without any lock; if the open fails it exits 1, the wait below
        // runs out its five seconds and the checks on the refused run fail.
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) {
            ::_exit(1);
        }
        ::pause();
        ::_exit(0);
    }
    // Until the other program has the port open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms, for at most 5 s, until PortUsers sees the child as a user of the line.
    while (PortUsers::Of(slave, "/run/lock").empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto refused = Run({"--port", "4", "ls"});
    // The log is read between the two runs, because the forced run does send requests.
    const bool nothingSent = device.requestLog().empty();
    const auto forced = Run({"--port", "4", "--force", "ls"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_EQ(refused.exitStatus, 5) << refused.err;
    // The message names COM4, its entry in the ports folder and the child's pid.
    EXPECT_NE(refused.err.find("cannot open COM4 (" + (ports.Path() / "com4").string() +
                               "): busy: in use by process " + std::to_string(holder)),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--force uses it all the same"), std::string::npos) << refused.err;
    EXPECT_TRUE(nothingSent);
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
}

// The same flock as in the listing, but met on the command path, when the tool opens COM5 for ls.
TEST_F(CliPortsTest, ABusyPortNamesItsHolderWhenOpeningFails) {
    trelm::test::PtyPair held;
    held.LinkAs(ports.Path(), 5);
    const int fd = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    const auto result = Run({"--port", "5", "ls"});
    ::close(fd);
    EXPECT_EQ(result.exitStatus, 5);
    // The holder is this process under the name cli_tests, so the test binary must run under that
    // name.
    const std::string expected =
        "busy: locked by process " + std::to_string(::getpid()) + " (cli_tests)";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

TEST_F(CliPortsTest, PermissionNamesTheGroupTheUserLacks) {
    // Root is needed to give the line away and to run the tool as another user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as another user";
    }
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (dialout == nullptr || nobody == nullptr) {
        QUARN_SKIP_MISSING("needs the group dialout and the user nobody");
    }
    trelm::test::PtyPair line;
    line.LinkAs(ports.Path(), 5);
    // The line belongs to root and group dialout with mode 0660, so nobody, who is not in dialout,
    // cannot open it.
    ASSERT_EQ(::chown(line.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0660), 0);
    // The port map must be the user's own folder.
    ASSERT_EQ(::chown(ports.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
    };
    // The listing still ends with 0 while it reports the denied port; a command on that port ends
    // with 5.
    const Case cases[] = {{"ports", {"ports"}, 0}, {"ls", {"--port", "5", "ls"}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::test::CliRunner runner;
        Prepare(runner);
        runner.RunAs(nobody->pw_uid, nobody->pw_gid);
        const auto result = runner.Run(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        // Both streams are searched together, so the explanation may appear on either one.
        const std::string text = result.out + result.err;
        EXPECT_NE(text.find("permission denied: " + line.SlavePath()), std::string::npos) << text;
        EXPECT_NE(text.find("belongs to group 'dialout', and user 'nobody' is not in that group"),
                  std::string::npos)
            << text;
    }
}
