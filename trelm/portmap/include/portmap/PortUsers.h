// Which other processes use a serial device, found the way fuser and lslocks
// find them: a lock file of the UUCP convention, a flock() on the device
// (/proc/locks), or an open descriptor (/proc/PID/fd; other users'
// processes are visible to root only). This process never counts, and
// neither does the process at the other end of a pseudo-terminal (the one
// holding its master, such as a device emulator), which serves the line
// rather than using it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace trelm::portmap {

class PortUsers {
public:
    enum class How {
        LockFile, // a UUCP lock file names it
        Locked,   // it holds a flock() on the device
        Open      // it has the device open
    };

    struct User {
        pid_t pid = 0; // 0: a lock file that names no process
        How how = How::Open;
        std::string lockFile;    // LockFile: the file
        std::string lockProblem; // LockFile naming no process: why ("it is empty")
    };

    // The users of `device` (a device node, links resolved), lock files
    // first, then locks, then open descriptors. `lockDir` is where lock files
    // are looked for.
    static std::vector<User> Of(const std::string& device, const std::string& lockDir);

    // "4242 (minicom)": the process id and, when /proc tells it, its name.
    static std::string Describe(pid_t pid);
    // "locked by process 4242 (minicom) through the lock file
    // /run/lock/LCK..ttyUSB0 (...how to remove it if it is stale)", "locked
    // by process 17 (picocom)", "in use by processes 10 (a), 11 (b)": the
    // first kind of use found, with every process of that kind.
    static std::string Sentence(const std::vector<User>& users);
};

} // namespace trelm::portmap
