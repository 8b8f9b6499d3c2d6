#include "loadset/SentFile.h"

#include "loadset/FdWriter.h"
#include "loadset/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::loadset {

namespace {

// The largest file the device keeps.
constexpr off_t kMostBytes = 65535;
// A file that keeps changing while it is read is given up after this many tries.
constexpr int kReadTries = 3;

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file unchanged between two looks: same size, data and status times.
bool Unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && SameTime(before.st_mtim, after.st_mtim) &&
           SameTime(before.st_ctim, after.st_ctim);
}

enum class Read { Done, NotAFile, Changed, Error };

// Reads the file whole; `info` is its state while it was read.
Read ReadWhole(const std::string& path, std::string& bytes, struct stat& info, int& readError) {
    // Non-blocking, so that a named pipe given by mistake does not wait for
    // a writer; it is no regular file and left to the library's judgement.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return Read::NotAFile;
    }
    Read outcome = Read::Done;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostBytes) {
        outcome = Read::NotAFile;
    } else {
        bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        // One byte more than announced, to see a file that has grown.
        bytes.push_back('\0');
        while (true) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                readError = errno;
                outcome = Read::Error;
                break;
            }
            done += static_cast<std::size_t>(n);
            if (n == 0 || done == bytes.size()) {
                break;
            }
        }
        struct stat after {};
        if (outcome == Read::Done && (::fstat(fd, &after) != 0 || !Unchanged(info, after) ||
                                      done != static_cast<std::size_t>(info.st_size))) {
            outcome = Read::Changed;
        }
        bytes.resize(done);
    }
    ::close(fd);
    return outcome;
}

} // namespace

SentFile::Outcome SentFile::Take(const std::string& path, std::string& error) {
    struct stat info {};
    Read read = Read::Changed;
    int readError = 0;
    for (int attempt = 0; attempt < kReadTries && read == Read::Changed; ++attempt) {
        read = ReadWhole(path, m_bytes, info, readError);
    }
    switch (read) {
    case Read::NotAFile:
        return Outcome::LeftToLibrary;
    case Read::Changed:
        error = path + " kept changing while it was read";
        return Outcome::Failed;
    case Read::Error:
        error = "cannot read " + path + ": " + std::strerror(readError);
        return Outcome::Failed;
    case Read::Done:
        break;
    }

    m_folder = std::make_unique<ScratchFolder>(m_tool, "send");
    if (!m_folder->Ok()) {
        error = m_folder->Error();
        return Outcome::Failed;
    }
    const std::size_t slash = path.rfind('/');
    const std::string staged =
        m_folder->PathOf(slash == std::string::npos ? path : path.substr(slash + 1));
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The device's time stamp is taken from the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    bool written = fd >= 0 && FdWriter::WriteAll(fd, m_bytes) && ::futimens(fd, times) == 0;
    int problem = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        problem = errno;
    }
    if (!written) {
        error = "cannot stage " + path + " for sending: " + std::strerror(problem);
        return Outcome::Failed;
    }
    m_sendPath = staged;
    m_sha256 = Sha256::Of(m_bytes);
    m_staged = true;
    return Outcome::Staged;
}

} // namespace trelm::loadset
