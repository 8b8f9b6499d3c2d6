#include "portmap/UucpLock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::portmap {

namespace {

// Longest lock file worth reading: ten digits and a newline, with room for
// the other spellings programs use (leading blanks, a binary id).
constexpr std::size_t kMaxLockFile = 64;

bool IsAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The process id in a lock file: ASCII digits after optional blanks (the
// convention), or a 4-byte binary id (an older one). nullopt when the file
// cannot be read; 0 when it names no process id.
std::optional<pid_t> ReadOwner(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[kMaxLockFile + 1] = {};
    ssize_t n = 0;
    do {
        n = ::read(fd, text, kMaxLockFile);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    if (n == sizeof(int32_t)) {
        int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    long value = 0;
    bool digits = false;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits = true;
            if (value > 0x7fffffffL) {
                return 0;
            }
        } else if ((c == ' ' || c == '\t') && !digits) {
            continue;
        } else {
            break;
        }
    }
    return digits ? static_cast<pid_t>(value) : 0;
}

} // namespace

UucpLock::UucpLock(std::string lockDir) : m_dir(std::move(lockDir)) {}

UucpLock::~UucpLock() {
    Release();
}

std::string UucpLock::DefaultDir() {
    struct stat info {};
    if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) {
        return "/run/lock";
    }
    return "/var/lock";
}

std::string UucpLock::PathFor(const std::string& device) const {
    std::string name = device;
    if (name.compare(0, 5, "/dev/") == 0) {
        name.erase(0, 5);
    } else if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
        name.erase(0, slash + 1); // not below /dev: its own name
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return m_dir + "/LCK.." + name;
}

std::optional<pid_t> UucpLock::Holder(const std::string& device) const {
    const std::string path = PathFor(device);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const std::optional<pid_t> owner = ReadOwner(path);
    if (!owner || *owner == 0) {
        return pid_t{0}; // a lock whose owner cannot be told: keep away
    }
    if (*owner == ::getpid() || !IsAlive(*owner)) {
        return std::nullopt;
    }
    return owner;
}

UucpLock::Outcome UucpLock::Acquire(const std::string& device, pid_t& holder) {
    Release();
    const std::string path = PathFor(device);
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
    // Two rounds: the second after removing a stale lock found in the first.
    for (int round = 0; round < 2; ++round) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // The mode asked for, whatever the umask says: others read it.
            ::fchmod(fd, 0644);
            const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
            ::close(fd);
            if (!written) {
                ::unlink(path.c_str());
                return Outcome::NotWritable;
            }
            m_taken = path;
            return Outcome::Taken;
        }
        if (errno != EEXIST) {
            return Outcome::NotWritable; // no lock folder we may write: flock still holds
        }
        if (const std::optional<pid_t> other = Holder(device)) {
            holder = *other;
            return Outcome::Held;
        }
        // Stale (its process has ended) or one of this process's own that
        // was left behind: remove it and try again.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Outcome::NotWritable;
        }
    }
    return Outcome::NotWritable;
}

void UucpLock::Release() {
    if (m_taken.empty()) {
        return;
    }
    const std::optional<pid_t> owner = ReadOwner(m_taken);
    if (owner && *owner == ::getpid()) {
        ::unlink(m_taken.c_str());
    }
    m_taken.clear();
}

} // namespace trelm::portmap
