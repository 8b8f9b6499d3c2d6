#include "portmap/UucpLock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::portmap {

namespace {

// More than any lock file holds: a longer one names no process.
constexpr std::size_t kMaxLockFile = 1 << 20;

bool IsAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// What a lock file says about its owner: a process id, or (0) why it names
// none.
struct LockContent {
    pid_t pid = 0;
    std::string problem;
};

// Reads a lock file the way the lock tools do, without ever waiting (a fifo
// in its place) or following a link:
// - digits with optional blanks around them and a newline are the ASCII id,
//   whatever the length;
// - a 4-byte file that is not such text is a binary id (an older convention);
// - otherwise leading blanks and digits are the id, as the tools' sscanf
//   reads it ("  4242 minicom");
// - anything else (empty, no digits, not readable, not a file) names no
//   process.
LockContent ReadContent(const std::string& path) {
    LockContent content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        content.problem = errno == ELOOP
                              ? "it is a symbolic link"
                              : std::string("it cannot be read: ") + std::strerror(errno);
        return content;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        content.problem = S_ISDIR(info.st_mode) ? "it is a folder" : "it is no regular file";
        return content;
    }
    std::string bytes;
    char chunk[4096];
    while (bytes.size() <= kMaxLockFile) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            content.problem = std::string("it cannot be read: ") + std::strerror(errno);
            return content;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.empty()) {
        content.problem = "it is empty";
        return content;
    }
    if (bytes.size() > kMaxLockFile) {
        content.problem = "it is longer than any lock file";
        return content;
    }
    const auto skipBlanks = [&bytes](std::size_t at) {
        while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) {
            ++at;
        }
        return at;
    };
    const std::size_t digitsStart = skipBlanks(0);
    std::size_t digitsEnd = digitsStart;
    while (digitsEnd < bytes.size() && bytes[digitsEnd] >= '0' && bytes[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    std::size_t end = skipBlanks(digitsEnd);
    if (end < bytes.size() && bytes[end] == '\n') {
        ++end;
    }
    const bool text = digitsEnd > digitsStart && end == bytes.size();
    if (!text && bytes.size() == sizeof(int32_t)) {
        int32_t binary = 0;
        std::memcpy(&binary, bytes.data(), sizeof binary);
        if (binary > 0) {
            content.pid = static_cast<pid_t>(binary);
        } else {
            content.problem = "it holds no process number";
        }
        return content;
    }
    if (digitsEnd == digitsStart) {
        content.problem = "it holds no process number";
        return content;
    }
    long long value = 0;
    for (std::size_t i = digitsStart; i < digitsEnd && value <= 0x7fffffffLL; ++i) {
        value = value * 10 + (bytes[i] - '0');
    }
    if (value <= 0 || value > 0x7fffffffLL) {
        content.problem =
            "its number " +
            bytes.substr(digitsStart, std::min<std::size_t>(digitsEnd - digitsStart, 20)) +
            " is no process number";
        return content;
    }
    content.pid = static_cast<pid_t>(value);
    return content;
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
    const LockContent content = ReadContent(path);
    if (content.pid == 0) {
        return pid_t{0}; // a lock whose owner cannot be told: keep away
    }
    if (content.pid == ::getpid() || !IsAlive(content.pid)) {
        return std::nullopt;
    }
    return content.pid;
}

std::string UucpLock::NoProcessReason(const std::string& device) const {
    const std::string path = PathFor(device);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return ReadContent(path).problem;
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
    if (ReadContent(m_taken).pid == ::getpid()) {
        ::unlink(m_taken.c_str());
    }
    m_taken.clear();
}

} // namespace trelm::portmap
