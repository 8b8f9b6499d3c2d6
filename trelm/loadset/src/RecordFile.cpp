#include "loadset/RecordFile.h"

#include "loadset/FdWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::loadset {

namespace {

std::string NotRegular(const std::string& path, mode_t mode) {
    const char* kind = S_ISLNK(mode)    ? "a symbolic link"
                       : S_ISFIFO(mode) ? "a fifo"
                       : S_ISDIR(mode)  ? "a folder"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : "no regular file";
    return path + " is " + kind +
           ", not a regular file; a record is written to a regular file only";
}

// Holds the file's exclusive lock while it lives.
class Lock {
public:
    explicit Lock(int fd) : m_fd(fd) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Lock() { ::flock(m_fd, LOCK_UN); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int m_fd;
};

} // namespace

RecordFile::~RecordFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RecordFile::Open(const std::string& path, std::string& error) {
    // Anything that is not a regular file is refused before it is opened:
    // opening a device node or a terminal can have effects of its own.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = NotRegular(path, info.st_mode);
        return false;
    }
    // The same checks on what was opened, as the name may have been swapped
    // meanwhile: no link is followed, and a fifo without a reader fails at
    // once (ENXIO) instead of waiting. Read access is for the look at the
    // last byte; a file the user may only write is appended to without it.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
    bool readable = true;
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
        readable = false;
    }
    if (fd < 0) {
        const int problem = errno;
        if ((problem == ELOOP || problem == ENXIO) && ::lstat(path.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode)) {
            error = NotRegular(path, info.st_mode);
        } else {
            error = "cannot open " + path + " for appending: " + std::strerror(problem);
        }
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = NotRegular(path, info.st_mode);
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
    m_readable = readable;
    m_path = path;
    return true;
}

bool RecordFile::Append(std::string_view line, std::string& error) {
    if (m_fd < 0) {
        error = "no record file is open";
        return false;
    }
    const Lock lock(m_fd);
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        error = "cannot look at " + m_path + ": " + std::strerror(errno);
        return false;
    }
    const off_t before = info.st_size;
    std::string text;
    char last = '\n';
    if (m_readable && before > 0 && ::pread(m_fd, &last, 1, before - 1) == 1 && last != '\n') {
        // The line a killed writer left unfinished ends here.
        text += '\n';
    }
    text.append(line);
    text += '\n';
    if (FdWriter::WriteAll(m_fd, text)) {
        return true;
    }
    const int problem = errno;
    error = "writing " + m_path + " failed: " + std::strerror(problem);
    int cut = -1;
    while ((cut = ::ftruncate(m_fd, before)) != 0 && errno == EINTR) {
    }
    if (cut != 0) {
        error += "; cutting it back to its " + std::to_string(before) +
                 " bytes before failed too: " + std::strerror(errno);
    }
    return false;
}

bool RecordFile::Sync(std::string& error) {
    if (m_fd >= 0 && ::fsync(m_fd) != 0) {
        error = "syncing " + m_path + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace trelm::loadset
