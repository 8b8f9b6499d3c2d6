#include "LocalDestination.h"

#include "loadset/FdWriter.h"
#include "loadset/Leftovers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelmctl {

namespace {

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(int error) {
    return std::strerror(error);
}

// A path that names the open folder `fd` itself, whatever happens to the
// names that led to it: /proc/self/fd/N. `fallback` where /proc is missing.
std::string PinnedPath(int fd, const std::string& fallback) {
    const std::string pinned = "/proc/self/fd/" + std::to_string(fd);
    struct stat byPath {};
    struct stat byFd {};
    if (::stat(pinned.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 &&
        byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino) {
        return pinned;
    }
    return fallback;
}

void CloseOnce(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves `from` (in `fromFolder`) to `to` (in `toFolder`) unless `to` exists.
// Falls back to a hard link where the file system cannot rename that way, and
// to check-then-rename where it has no hard links either.
int MoveNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
        ::unlinkat(fromFolder, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    struct stat info {};
    if (::fstatat(toFolder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string LocalDestination::FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

LocalDestination::LocalDestination(std::string path, bool force, bool stageAlways)
    : m_path(std::move(path)), m_name(NameOf(m_path)), m_force(force),
      m_stage(!force || stageAlways) {}

LocalDestination::~LocalDestination() {
    RemoveStaging();
    CloseOnce(m_folder);
}

bool LocalDestination::Exists() const {
    struct stat info {};
    return ::lstat(m_path.c_str(), &info) == 0;
}

void LocalDestination::RemoveLeftovers(const std::string& folder, const timespec& since) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        trelm::loadset::Leftovers::Remove(fd, kStagingPrefix, since);
        ::close(fd);
    }
}

bool LocalDestination::Prepare(std::string& error) {
    const std::string folder = FolderOf(m_path);
    m_folder = ::open(folder.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (m_realFolder ? O_NOFOLLOW : 0));
    if (m_folder < 0) {
        const int reason = errno;
        error = (m_realFolder && (reason == ELOOP || reason == ENOTDIR))
                    ? folder + " is not a folder of its own (a symbolic link or another kind of "
                               "file); refused"
                    : "cannot open the folder " + folder + ": " + Reason(reason);
        return false;
    }
    if (!m_stage) {
        m_writePath = PinnedPath(m_folder, folder) + "/" + m_name;
        return true;
    }
    m_stagingName = trelm::loadset::Leftovers::MakeFolder(m_folder, kStagingPrefix);
    if (m_stagingName.empty()) {
        error = "cannot write in " + folder + ": " + Reason(errno);
        return false;
    }
    m_staging =
        ::openat(m_folder, m_stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_staging < 0) {
        error = "cannot open the staging folder in " + folder + ": " + Reason(errno);
        return false;
    }
    m_writePath = PinnedPath(m_staging, folder + "/" + m_stagingName) + "/" + m_name;
    return true;
}

bool LocalDestination::Commit(std::string& error) {
    if (!m_stage) {
        return true;
    }
    if (m_force) {
        return Replace(error);
    }
    const int result = MoveNoReplace(m_staging, m_name, m_folder, m_name);
    if (result == EEXIST) {
        error = m_path + " appeared while the copy ran; it was left alone (use --force to "
                         "replace it)";
        return false;
    }
    if (result != 0) {
        error = "cannot move the copy to " + m_path + ": " + Reason(result);
        return false;
    }
    return true;
}

bool LocalDestination::Replace(std::string& error) {
    struct stat old {};
    if (::fstatat(m_folder, m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(old.st_mode) && old.st_nlink > 1) {
            return RewriteInPlace(old, error);
        }
        if (S_ISREG(old.st_mode)) {
            // The copy takes the old file's owner, group and mode where the
            // user may give them (the group alone, or nothing, otherwise).
            const bool ownerKept = ::fchownat(m_staging, m_name.c_str(), old.st_uid, old.st_gid,
                                              AT_SYMLINK_NOFOLLOW) == 0 ||
                                   ::fchownat(m_staging, m_name.c_str(), static_cast<uid_t>(-1),
                                              old.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
            static_cast<void>(ownerKept);
            // Without the old mode the copy could be readable by more
            // users than the file it replaces: then it does not replace it.
            if (::fchmodat(m_staging, m_name.c_str(), old.st_mode & 07777, 0) != 0) {
                error = "cannot give the copy the mode of " + m_path + ": " + Reason(errno);
                return false;
            }
        } else if (!S_ISLNK(old.st_mode)) {
            error = m_path + " is not a file; it was left alone";
            return false;
        }
    } else if (errno != ENOENT) {
        error = "cannot look at " + m_path + ": " + Reason(errno);
        return false;
    }
    // A link, a file of one name or nothing: the name is replaced (a link
    // itself, not what it points to).
    if (::renameat(m_staging, m_name.c_str(), m_folder, m_name.c_str()) != 0) {
        error = "cannot move the copy to " + m_path + ": " + Reason(errno);
        return false;
    }
    return true;
}

bool LocalDestination::RewriteInPlace(const struct stat& old, std::string& error) {
    const int source = ::openat(m_staging, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat staged {};
    std::vector<char> data;
    bool read = source >= 0 && ::fstat(source, &staged) == 0;
    if (read) {
        data.resize(static_cast<std::size_t>(staged.st_size));
        read = ::pread(source, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    }
    if (source >= 0) {
        ::close(source);
    }
    if (!read) {
        error = "cannot read the verified copy of " + m_path;
        return false;
    }
    // The very file that was looked at, never a link put in its place.
    int target = ::openat(m_folder, m_name.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (target < 0 || ::fstat(target, &opened) != 0 || opened.st_dev != old.st_dev ||
        opened.st_ino != old.st_ino) {
        CloseOnce(target);
        error = m_path + " changed while the copy ran; it was left alone";
        return false;
    }
    // Room first, so that a full disk leaves the old content (see the
    // library's in-place rewrite).
    const auto size = static_cast<off_t>(data.size());
    if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        error = "no room to rewrite " + m_path + " (" + Reason(errno) + "); it was left as it was";
        CloseOnce(target);
        return false;
    }
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = staged.st_mtim;
    // The descriptor is fresh, so writing starts at the beginning.
    const bool written =
        trelm::loadset::FdWriter::WriteAll(target, std::string_view(data.data(), data.size())) &&
        ::ftruncate(target, size) == 0 && ::fsync(target) == 0 && ::futimens(target, times) == 0;
    const bool closed = ::close(target) == 0;
    if (!written || !closed) {
        error = "writing " + m_path + " failed: " + Reason(errno);
        return false;
    }
    return true;
}

void LocalDestination::RemoveStaging() {
    if (m_staging >= 0) {
        ::unlinkat(m_staging, m_name.c_str(), 0);
        CloseOnce(m_staging);
    }
    if (!m_stagingName.empty() && m_folder >= 0) {
        ::unlinkat(m_folder, m_stagingName.c_str(), AT_REMOVEDIR);
        m_stagingName.clear();
    }
}

} // namespace trelmctl
