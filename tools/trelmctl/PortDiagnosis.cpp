#include "PortDiagnosis.h"

#include "portmap/PortUsers.h"
#include "portmap/UucpLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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

std::string UserName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) {
        return entry->pw_name;
    }
    return std::to_string(uid);
}

// "crw-rw----" style permission text of a node.
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

bool ProcessHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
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

} // namespace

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
    return "unusable";
}

PortDiagnosis::Finding PortDiagnosis::PermissionDenied(const std::string& device) {
    struct stat node {};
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
    if ((node.st_mode & S_IRGRP) != 0 && (node.st_mode & S_IWGRP) != 0 &&
        !ProcessHasGroup(node.st_gid)) {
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
    case Kind::NetworkPort:
        return {};
    case Kind::SerialDevice:
        break;
    }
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
    if (finding.state != State::Available ||
        port.kind != trelm::portmap::PortMap::Kind::SerialDevice) {
        return finding;
    }
    const int fd = ::open(port.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            return PermissionDenied(port.device);
        }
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        finding = {State::Busy, "busy: locked by another process"};
    } else if (::tcgetattr(fd, &settings) != 0) {
        finding = {State::Unusable, "unusable: " + port.device + " is not a serial port"};
    }
    ::close(fd);
    return finding;
}

} // namespace trelmctl
