/*
 * Owns a POSIX file descriptor and closes it when the object is destroyed. A move hands the
 * descriptor over and leaves the source at -1, and copies are deleted, so each descriptor has one
 * owner. Opening retries openat when interrupted and always adds close-on-exec. Reads and writes
 * loop until the whole count moves, retry on EINTR, and fail on an error or a transfer of zero
 * bytes.
 */
#include "LocalFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace trelm {

LocalFile::~LocalFile() {
    Close();
}

// The source is left at -1, so its destructor closes nothing.
LocalFile::LocalFile(LocalFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
    // Without this check a self-move would close the descriptor and then take -1 back from itself.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

LocalFile LocalFile::Open(const char* path, int flags, mode_t mode) {
    return OpenAt(AT_FDCWD, path, flags, mode);
}

LocalFile LocalFile::OpenAt(int folder, const char* name, int flags, mode_t mode) {
    int fd = -1;
    do {
        // A failed open yields an object holding -1, for which IsOpen is false.
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return LocalFile(fd);
}

bool LocalFile::ReadAt(uint8_t* buffer, std::size_t count, off_t offset) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(m_fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool LocalFile::WriteAll(const uint8_t* buffer, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin for ever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool LocalFile::Close() {
    if (m_fd < 0) {
        return false;
    }
    // The descriptor is gone after close(2) even when it reports an error,
    // so it is never closed twice.
    const int rc = ::close(std::exchange(m_fd, -1));
    // EINTR also returns true, since the descriptor has already been released either way.
    return rc == 0 || errno == EINTR;
}

} // namespace trelm
