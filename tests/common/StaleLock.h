// A test that kills a process holding a port (kill -9) leaves that process's
// UUCP lock file behind: the library removes such a stale lock at the port's
// next open, but a test's pseudo-terminal is opened no more, and once the
// process number is used again every program that honours locks takes the
// pseudo-terminal of that number for busy. A test removes the lock of its own
// line when it names a process that has ended.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::test {

inline void RemoveStaleLock(const std::string& device) {
    if (device.compare(0, 5, "/dev/") != 0) {
        return;
    }
    std::string name = device.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    struct stat folder {};
    const std::string dir =
        ::stat("/run/lock", &folder) == 0 && S_ISDIR(folder.st_mode) ? "/run/lock" : "/var/lock";
    const std::string file = dir + "/LCK.." + name;
    std::ifstream in(file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid == ::getpid()) {
        return;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        ::unlink(file.c_str());
    }
}

} // namespace trelm::test
