/*
 * Explains whether a port can be used and, when it cannot, why. Inspect sorts a port map entry by
 * its kind; for a serial device it then checks read and write access with the effective ids and
 * asks PortUsers for holders. TryOpen builds on Inspect: it opens the device, tries an exclusive
 * flock and checks that tcgetattr works, and closing the descriptor drops the lock again.
 * PermissionDenied turns an access failure into advice drawn from the node's group and the user's
 * groups. AskServer connects to a network port's server and watches it briefly to tell a failed
 * connection, an immediate close and a flood of unasked data apart.
 */
#include "PortDiagnosis.h"

#include "CancelSignal.h"
#include "portmap/PortUsers.h"
#include "portmap/UucpLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace trelmctl {

namespace {

std::string GroupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) {
        return entry->gr_name;
    }
    return std::to_string(gid);
}

// Falls back to the numeric id when the user database has no entry, so a message always names
// someone.
std::string UserName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) {
        return entry->pw_name;
    }
    return std::to_string(uid);
}

// "crw-rw----" style permission text of a node.
std::string ModeText(mode_t mode) {
    // Only character devices, folders and links get their own type letter; any other kind shows
    // '-'.
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute); a character device
        // with mode 0660 gives crw-rw----.
        text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

// Checks the groups this process runs with, which were fixed when the session started, unlike the
// account's groups in AccountHasGroup.
bool ProcessHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    // The first call only counts the groups; only the `got` entries that the second call fills are
    // scanned.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

// Whether the user's account is a member of the group (it may be, while this
// login session still runs with the groups it had before).
bool AccountHasGroup(uid_t uid, gid_t gid) {
    const passwd* user = ::getpwuid(uid);
    if (user == nullptr) {
        return false;
    }
    // When 64 entries are too few, getgrouplist puts the needed size in `count`; the list is
    // resized and asked once more, and a second failure counts as no membership.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// How long the server gets to take the connection, and then to show what it
// does with it; what it may send meanwhile without being asked (a Telnet
// server's own option requests are a few dozen bytes).
constexpr auto kConnectTime = std::chrono::seconds(2);
constexpr auto kWatchTime = std::chrono::milliseconds(300);
constexpr std::size_t kUnaskedBytes = 4096;

// Waits until `fd` has `events` or `until`; false on time-out or a stop signal.
bool WaitFor(int fd, short events, Clock::time_point until) {
    // poll can return early, on EINTR or with only the cancel descriptor ready. The remaining time
    // is then worked out again, and the Requested check ends the wait after a stop signal.
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || CancelSignal::Requested()) {
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {CancelSignal::Descriptor(), POLLIN, 0}};
        // `left` was rounded down to whole milliseconds, so one extra millisecond keeps poll from
        // returning just before `until`.
        const int ready =
            ::poll(fds, CancelSignal::Descriptor() >= 0 ? 2 : 1, static_cast<int>(left) + 1);
        // Any revents counts, POLLERR and POLLHUP included, so a failed connect also ends the
        // wait; the caller reads SO_ERROR.
        if (ready > 0 && fds[0].revents != 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A connection to the server, or -1 with the reason.
int ConnectTo(const trelm::portmap::PortAddress& address, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as a number, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(address.host().c_str(), std::to_string(address.port()).c_str(),
                                     &hints, &found);
    if (lookup != 0) {
        reason = std::string("cannot look up ") + address.host() + ": " + ::gai_strerror(lookup);
        return -1;
    }
    int fd = -1;
    reason = "no answer";
    // Each address the lookup returned is tried in turn until one connects; `reason` keeps the
    // failure of the last one tried.
    for (const addrinfo* where = found; where != nullptr && fd < 0; where = where->ai_next) {
        fd = ::socket(where->ai_family, where->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      where->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int failure = 0;
        socklen_t length = sizeof failure;
        // A non-blocking connect usually returns EINPROGRESS; completion then shows as
        // writability, and SO_ERROR tells whether it worked.
        const bool started =
            ::connect(fd, where->ai_addr, where->ai_addrlen) == 0 || errno == EINPROGRESS;
        if (!started || !WaitFor(fd, POLLOUT, Clock::now() + kConnectTime) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
            // The SO_ERROR code takes precedence; errno is used only when connect failed at once,
            // and a time-out gives "no answer".
            reason = failure != 0 ? std::strerror(failure)
                     : !started   ? std::strerror(errno)
                                  : "no answer";
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

} // namespace

PortDiagnosis::ServerFinding PortDiagnosis::AskServer(const trelm::portmap::PortAddress& address) {
    using Kind = ServerFinding::Kind;
    const std::string url = address.Text();
    std::string reason;
    const int fd = ConnectTo(address, reason);
    if (fd < 0) {
        return {Kind::NoConnection, "no connection to " + url + " (" + reason +
                                        "; is the serial device server running, and does it "
                                        "accept connections?)"};
    }
    // The watch starts after the connection is made, so a slow connect does not shorten it.
    const Clock::time_point until = Clock::now() + kWatchTime;
    const Clock::time_point start = Clock::now();
    std::size_t unasked = 0;
    ServerFinding finding;
    char buffer[4096];
    // Reading goes on until the watch time ends, a stop signal comes, the server closes or more
    // than kUnaskedBytes bytes have arrived.
    while (finding.kind == Kind::Quiet && unasked <= kUnaskedBytes && WaitFor(fd, POLLIN, until)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            unasked += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            finding = {Kind::ClosesAtOnce,
                       "the server at " + url +
                           " closed the connection at once (a server closes the connection "
                           "while another client uses the line: try again in a moment)"};
        }
    }
    ::close(fd);
    // Five thousand bytes within 120 ms, for example, give a Floods finding that names both
    // numbers; max with 1 keeps the message from saying 0 ms.
    if (finding.kind == Kind::Quiet && unasked > kUnaskedBytes) {
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        finding = {Kind::Floods, "the server at " + url +
                                     " sends more than any reply holds without being asked (" +
                                     std::to_string(unasked) + " bytes within " +
                                     std::to_string(std::max(ms, 1L)) +
                                     " ms): is it the server of this device's line, and does "
                                     "that line run at the device's speed?"};
    }
    return finding;
}

const char* PortDiagnosis::StateName(State state) {
    switch (state) {
    case State::Available:
        return "available";
    case State::Missing:
        return "missing";
    case State::Permission:
        return "permission";
    case State::Busy:
        return "busy";
    case State::Unusable:
        return "unusable";
    }
    // Reached only for a value outside the named cases.
    return "unusable";
}

PortDiagnosis::Finding PortDiagnosis::PermissionDenied(const std::string& device) {
    struct stat node {};
    // When the node cannot even be looked at, only the errno reason is given.
    if (::stat(device.c_str(), &node) != 0) {
        return {State::Permission,
                "permission denied: cannot look at " + device + ": " + std::strerror(errno)};
    }
    const uid_t uid = ::geteuid();
    const std::string user = UserName(uid);
    const std::string group = GroupName(node.st_gid);
    const std::string owner = UserName(node.st_uid);
    std::string text = "permission denied: " + device + " (" + ModeText(node.st_mode) + ", owner " +
                       owner + ", group " + group + ") ";
    // Group advice is given only when the group may both read and write the node and this process
    // lacks that group; otherwise the mode itself is blamed.
    if ((node.st_mode & S_IRGRP) != 0 && (node.st_mode & S_IWGRP) != 0 &&
        !ProcessHasGroup(node.st_gid)) {
        // The account has the group but this process does not: the group was added after this
        // session started.
        if (AccountHasGroup(uid, node.st_gid)) {
            return {State::Permission, text + "belongs to group '" + group + "'; user '" + user +
                                           "' is a member, but this login session started "
                                           "before that: log out and in again"};
        }
        return {State::Permission, text + "belongs to group '" + group + "', and user '" + user +
                                       "' is not in that group; add the user with: sudo usermod "
                                       "-aG " +
                                       group + " " + user + " (then log in again)"};
    }
    return {State::Permission, text + "does not allow user '" + user + "' to read and write it"};
}

PortDiagnosis::Finding PortDiagnosis::Inspect(const trelm::portmap::PortMap::Port& port) {
    using Kind = trelm::portmap::PortMap::Kind;
    switch (port.kind) {
    case Kind::Missing:
        return {State::Missing, "missing: " + port.problem};
    case Kind::Refused:
        return {State::Unusable, "unusable: " + port.problem};
    // A network port has nothing local to check, so it gets the default Finding, like a free
    // device.
    case Kind::NetworkPort:
        return {};
    case Kind::SerialDevice:
        break;
    }
    // AT_EACCESS checks with the effective ids, the ones open uses too.
    if (::faccessat(AT_FDCWD, port.device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        return PermissionDenied(port.device);
    }
    const std::vector<trelm::portmap::PortUsers::User> users =
        trelm::portmap::PortUsers::Of(port.device, trelm::portmap::UucpLock::DefaultDir());
    if (!users.empty()) {
        return {State::Busy, "busy: " + trelm::portmap::PortUsers::Sentence(users)};
    }
    return {};
}

PortDiagnosis::Finding PortDiagnosis::TryOpen(const trelm::portmap::PortMap::Port& port) {
    Finding finding = Inspect(port);
    // Only a serial device that passed Inspect is opened; any other finding is returned unchanged.
    if (finding.state != State::Available ||
        port.kind != trelm::portmap::PortMap::Kind::SerialDevice) {
        return finding;
    }
    // O_NONBLOCK keeps open from waiting for a modem's carrier; O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(port.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A read-only file system is reported as a permission problem too.
        if (error == EACCES || error == EPERM || error == EROFS) {
            return PermissionDenied(port.device);
        }
        // open gives EBUSY when the holder has put the port in exclusive mode with TIOCEXCL.
        if (error == EBUSY) {
            return {State::Busy, "busy: held for exclusive use by another process"};
        }
        return {State::Unusable, std::string("cannot open: ") + std::strerror(error)};
    }
    // Opening raised the modem control lines; lower them again at once, as
    // the library does.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    termios settings{};
    // A non-blocking exclusive flock fails at once when another process holds a lock on the
    // device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        finding = {State::Busy, "busy: locked by another process"};
    } else if (::tcgetattr(fd, &settings) != 0) {
        // tcgetattr fails on a character device that is not a terminal.
        finding = {State::Unusable, "unusable: " + port.device + " is not a serial port"};
    }
    ::close(fd);
    // A port that passes every step keeps the Finding that Inspect gave.
    return finding;
}

} // namespace trelmctl
