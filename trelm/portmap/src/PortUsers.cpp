/*
 * Finds out who keeps a serial device busy, from three sources in order: a UUCP lock file read
 * through UucpLock, flock or fcntl locks listed in /proc/locks, and processes whose /proc/PID/fd
 * entries open the device. Of collects these as User records. Sentence turns the records into one
 * message shaped by the kind of the first record, and Describe names a process by its comm. The
 * calling process is left out of both /proc scans.
 */
#include "portmap/PortUsers.h"

#include "portmap/UucpLock.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace trelm::portmap {

namespace {

// Pseudo-terminal slaves (Unix98 majors 136-143).
bool IsPtySlave(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

bool IsNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// The pseudo-terminal index a master descriptor serves ("tty-index:" in its
// fdinfo), or -1.
long MasterIndex(const std::string& pid, const char* fd) {
    // The fdinfo text holds a "tty-index:" line. strtol skips the whitespace after the label, so
    // "tty-index:\t3" gives 3.
    std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, 10, "tty-index:") == 0) {
            return std::strtol(line.c_str() + 10, nullptr, 10);
        }
    }
    return -1;
}

// Both paths name the multiplexer through which pseudo-terminal masters are opened.
bool IsMasterMultiplexer(const std::string& target) {
    return target == "/dev/ptmx" || target == "/dev/pts/ptmx";
}

// Processes with an open descriptor on the device; the holder of a
// pseudo-terminal's master is left out.
std::vector<pid_t> Openers(const struct stat& node) {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    const pid_t self = ::getpid();
    const bool pty = IsPtySlave(node.st_rdev);
    // Unix98 slaves carry 256 minors per major, so the index is minor + 256 * (major - 136); for
    // example major 137 with minor 4 gives 260. It is computed for any device but compared only
    // when pty is true.
    const long ptyIndex = static_cast<long>(minor(node.st_rdev)) +
                          256L * static_cast<long>(major(node.st_rdev) - 136);
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        const std::string pid = entry->d_name;
        const pid_t number = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
        if (number == self) {
            continue;
        }
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;
        }
        bool opens = false;
        bool serves = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (!IsNumber(fd->d_name)) {
                continue;
            }
            const std::string link = fdDir + "/" + fd->d_name;
            struct stat target {};
            // stat follows the descriptor's link to the opened file. Descriptors that are not
            // character devices are skipped.
            if (::stat(link.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) {
                continue;
            }
            if (target.st_rdev == node.st_rdev) {
                opens = true;
            } else if (pty) {
                char text[64];
                // readlink writes no terminator, so the returned length bounds the string.
                const ssize_t n = ::readlink(link.c_str(), text, sizeof text - 1);
                if (n > 0 && IsMasterMultiplexer(std::string(text, static_cast<std::size_t>(n))) &&
                    MasterIndex(pid, fd->d_name) == ptyIndex) {
                    serves = true;
                }
            }
        }
        ::closedir(fds);
        // A process that holds the slave and also serves its master is taken as the other end of
        // the terminal, not as a user of the port.
        if (opens && !serves) {
            pids.push_back(number);
        }
    }
    ::closedir(proc);
    return pids;
}

// Processes holding a flock() or fcntl() lock on the device: /proc/locks
// lists every lock with "MAJOR:MINOR:INODE" of the locked file.
std::vector<pid_t> LockHolders(const struct stat& node) {
    std::vector<pid_t> pids;
    std::ifstream locks("/proc/locks");
    char wanted[64];
    // Formats the file's identity as /proc/locks prints it: hex major and minor of the file's own
    // device (st_dev, not st_rdev) and a decimal inode, for example "00:05:1234".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    const pid_t self = ::getpid();
    std::set<pid_t> seen;
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos) {
            continue; // a waiter, not a holder
        }
        std::istringstream fields(line);
        std::string id, kind, mode, access, file;
        long pid = 0;
        // The fields are id, kind, mode, access, pid and file, and a line that fails to parse is
        // skipped. seen keeps a process that holds several locks from being listed twice.
        if (fields >> id >> kind >> mode >> access >> pid >> file && file == wanted && pid > 0 &&
            pid != self && seen.insert(static_cast<pid_t>(pid)).second) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    return pids;
}

// The command that removes a lock file: another user's needs the superuser
// (the lock folder is sticky).
std::string RemoveCommand(const std::string& file) {
    struct stat info {};
    // When the file belongs to another user, rm needs sudo, unless this process already runs as
    // the superuser.
    const bool others =
        ::lstat(file.c_str(), &info) == 0 && info.st_uid != ::geteuid() && ::geteuid() != 0;
    return std::string(others ? "sudo rm " : "rm ") + file;
}

} // namespace

// The lock-file entry goes first, so Sentence leads with it when one exists. A holder of 0 means
// the file names no usable process, and NoProcessReason supplies the reason. If the device cannot
// be stat'ed, only the lock-file entry is returned.
std::vector<PortUsers::User> PortUsers::Of(const std::string& device, const std::string& lockDir) {
    std::vector<User> users;
    const UucpLock locks(lockDir);
    if (const std::optional<pid_t> holder = locks.Holder(device)) {
        users.push_back({*holder, How::LockFile, locks.PathFor(device),
                         *holder == 0 ? locks.NoProcessReason(device) : std::string()});
    }
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0) {
        return users;
    }
    for (const pid_t pid : LockHolders(node)) {
        users.push_back({pid, How::Locked, {}, {}});
    }
    // Openers compares rdev values, so it is run only for character devices.
    if (S_ISCHR(node.st_mode)) {
        for (const pid_t pid : Openers(node)) {
            users.push_back({pid, How::Open, {}, {}});
        }
    }
    return users;
}

// When comm cannot be read, for example because the process has ended, the bare pid is shown.
std::string PortUsers::Describe(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::to_string(pid) : std::to_string(pid) + " (" + name + ")";
}

// Only records of the first record's kind appear in the sentence, and others are dropped. For a
// lock file, only the first record is described.
std::string PortUsers::Sentence(const std::vector<User>& users) {
    if (users.empty()) {
        return {};
    }
    const How how = users.front().how;
    std::vector<std::string> names;
    for (const User& user : users) {
        if (user.how == how) {
            names.push_back(Describe(user.pid));
        }
    }
    if (how == How::LockFile) {
        // Nobody but its writer can tell whether a lock is still meant: the
        // user is told how to remove one that is stale.
        const User& first = users.front();
        const std::string remove = RemoveCommand(first.lockFile);
        if (first.pid == 0) {
            return "locked through the lock file " + first.lockFile + ", which names no process" +
                   (first.lockProblem.empty() ? "" : " (" + first.lockProblem + ")") +
                   "; if no program uses the port, remove it: " + remove;
        }
        return "locked by process " + Describe(first.pid) + " through the lock file " +
               first.lockFile +
               "; if that process does not use the port, remove the file: " + remove;
    }
    std::string text = how == How::Locked ? "locked by process" : "in use by process";
    // The plural is formed from the name count: two openers give "in use by processes 12 (a), 34
    // (b)".
    text += names.size() > 1 ? "es " : " ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i > 0 ? ", " : "") + names[i];
    }
    return text;
}

} // namespace trelm::portmap
