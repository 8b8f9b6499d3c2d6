#include "StagedFile.h"

#include "Debug.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace trelm {

namespace {

// Attempts at finding a free temporary name before giving up.
constexpr int kNameAttempts = 64;
constexpr std::size_t kRandomLength = 12;

StagedFile::SyncFunction g_sync = nullptr;

int Sync(int fd) {
    return g_sync != nullptr ? g_sync(fd) : ::fsync(fd);
}

std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937_64 engine((static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^
                           static_cast<uint64_t>(::getpid()));
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(kRandomLength, 'x');
    for (char& c : suffix) {
        c = kAlphabet[pick(engine)];
    }
    return suffix;
}

// This machine's name as it appears in temporary names ('/' and '.' would
// make the name ambiguous, so they become '_').
std::string HostTag() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "localhost";
    }
    std::string tag(host);
    for (char& c : tag) {
        if (c == '/' || c == '.') {
            c = '_';
        }
    }
    return tag;
}

// The destination's folder ("." when the path names none) and its name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process number in a temporary name of this library made on this
// host: ".trelm-HOST-PID-RANDOM.part". Nothing for any other name.
std::optional<pid_t> TemporaryOwner(std::string_view name, const std::string& host) {
    const std::string_view prefix = StagedFile::kTemporaryPrefix;
    const std::string_view suffix = StagedFile::kTemporarySuffix;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    name.remove_suffix(suffix.size());
    if (!name.starts_with(host) || name.size() < host.size() + 2 || name[host.size()] != '-') {
        return std::nullopt;
    }
    name.remove_prefix(host.size() + 1);
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != kRandomLength) {
        return std::nullopt;
    }
    long pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 1'000'000'000) {
            return std::nullopt;
        }
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

bool ProcessIsGone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool Older(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void StagedFile::SetSyncFunction(SyncFunction sync) {
    g_sync = sync;
}

StagedFile::StagedFile(std::string destination) : m_destination(std::move(destination)) {
    ::clock_gettime(CLOCK_REALTIME, &m_started);
}

StagedFile::~StagedFile() {
    Discard();
}

bool StagedFile::Create() {
    auto [folder, name] = SplitPath(m_destination);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // The folder is opened once; a link among its parents is followed now,
    // as the caller named it, and never looked up again.
    m_folder = LocalFile::Open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (!m_folder.IsOpen()) {
        return false;
    }
    m_name = std::move(name);
    RemoveStaleTemporaries();

    struct stat existing {};
    if (::fstatat(m_folder.Descriptor(), m_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && CreateTemporary(nullptr);
    }
    if (S_ISLNK(existing.st_mode)) {
        // The link itself gives way to the file; what it points to, which
        // may lie anywhere, is not touched (nor does a link to nothing lead
        // to a file being made wherever it points).
        DebugPrint("Copy: '%s' is a symbolic link; it is replaced by the copy\n",
                   m_destination.c_str());
        return CreateTemporary(nullptr);
    }
    if (!S_ISREG(existing.st_mode)) {
        return false;
    }
    if (existing.st_nlink > 1) {
        // Renaming would leave the other names on the old data.
        return OpenInPlace(existing);
    }
    return CreateTemporary(&existing);
}

bool StagedFile::OpenInPlace(const struct stat& existing) {
    // O_NOFOLLOW: a name swapped for a link since it was looked at is
    // refused, never followed. The descriptor is the file that was judged.
    LocalFile file = LocalFile::OpenAt(m_folder.Descriptor(), m_name.c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat opened {};
    if (!file.IsOpen() || ::fstat(file.Descriptor(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameFile(opened, existing)) {
        DebugPrint("Copy: '%s' changed while it was opened\n", m_destination.c_str());
        return false;
    }
    m_file = std::move(file);
    m_inPlace = true;
    return true;
}

bool StagedFile::CreateTemporary(const struct stat* existing) {
    const std::string stem =
        std::string(kTemporaryPrefix) + HostTag() + "-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = stem + RandomSuffix() + kTemporarySuffix;
        LocalFile file = LocalFile::OpenAt(m_folder.Descriptor(), candidate.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (!file.IsOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        m_temporary = std::move(candidate);
        m_file = std::move(file);
        if (existing != nullptr) {
            // The copy takes the place of the old file with the same owner,
            // group and access rights. Only the superuser may give a file
            // away; a member of the old file's group may still set that, and
            // where neither works the file stays the caller's. The mode is
            // set last, as a change of owner clears set-id bits.
            const bool ownerKept =
                ::fchown(m_file.Descriptor(), existing->st_uid, existing->st_gid) == 0 ||
                ::fchown(m_file.Descriptor(), static_cast<uid_t>(-1), existing->st_gid) == 0;
            static_cast<void>(ownerKept);
            // Without the old mode the copy could be readable by more users
            // than the file it replaces; then it is not made (the temporary
            // goes with Discard).
            if (::fchmod(m_file.Descriptor(), existing->st_mode & 07777) != 0) {
                return false;
            }
        }
        return true;
    }
    return false;
}

void StagedFile::RemoveStaleTemporaries() const {
    // A descriptor of its own for the listing: closedir closes it.
    const int listing = ::openat(m_folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    const std::string host = HostTag();
    const int folder = m_folder.Descriptor();
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> owner = TemporaryOwner(entry->d_name, host);
        // A temporary of a copy that is still running belongs to a living
        // process (or is newer than this copy); it is left alone.
        if (!owner || !ProcessIsGone(*owner)) {
            continue;
        }
        // Only a file of this user's own, judged on a descriptor of it (a
        // shared folder may hold another user's file of the same form), and
        // still that file when it is removed.
        const int fd = ::openat(folder, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        struct stat named {};
        const bool stale = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                           info.st_uid == ::geteuid() && Older(info.st_mtim, m_started) &&
                           ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           SameFile(named, info);
        if (fd >= 0) {
            ::close(fd);
        }
        if (stale && ::unlinkat(folder, entry->d_name, 0) == 0) {
            DebugPrint("Copy: removed the stale temporary file '%s' beside '%s'\n", entry->d_name,
                       m_destination.c_str());
        }
    }
    ::closedir(dir);
}

bool StagedFile::Write(const uint8_t* data, std::size_t count) {
    if (m_inPlace) {
        m_pending.insert(m_pending.end(), data, data + count);
        return true;
    }
    return m_file.IsOpen() && m_file.WriteAll(data, count);
}

bool StagedFile::Close() {
    if (m_inPlace) {
        return true;
    }
    // The data must be on the disk before the name points to it. The file
    // stays open for its time stamp and for Commit.
    m_synced = m_file.IsOpen() && Sync(m_file.Descriptor()) == 0;
    return m_synced;
}

bool StagedFile::SetModificationTime(std::time_t when) {
    if (m_inPlace) {
        m_modificationTime = when;
        return true;
    }
    if (!m_file.IsOpen()) {
        return false;
    }
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return ::futimens(m_file.Descriptor(), times) == 0;
}

bool StagedFile::Commit() {
    if (m_inPlace) {
        return CommitInPlace();
    }
    if (m_temporary.empty() || !m_synced || !m_file.Close()) {
        return false;
    }
    // renameat replaces the name itself: a link there is replaced, not
    // followed.
    if (::renameat(m_folder.Descriptor(), m_temporary.c_str(), m_folder.Descriptor(),
                   m_name.c_str()) != 0) {
        return false;
    }
    m_temporary.clear();
    if (Sync(m_folder.Descriptor()) != 0) {
        // The file is in place already; only its durability across a power
        // loss is not confirmed, which is no reason to report the copy failed.
        DebugPrint("Copy: could not sync the folder of '%s' (errno %d)\n", m_destination.c_str(),
                   errno);
    }
    return true;
}

bool StagedFile::CommitInPlace() {
    const int fd = m_file.Descriptor();
    const auto size = static_cast<off_t>(m_pending.size());
    // The blocks the new content needs are reserved before the old content
    // is touched: on a full disk this fails and the file stays as it was.
    // (posix_fallocate is not used: where the file system cannot reserve,
    // its fallback writes into the file itself.) A file system that cannot
    // reserve at all is written without.
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        DebugPrint("Copy: no room to rewrite '%s' (errno %d); it is left as it was\n",
                   m_destination.c_str(), errno);
        return false;
    }
    // Written from the start over the old content, then cut to length: the
    // file is never truncated first.
    if (::lseek(fd, 0, SEEK_SET) != 0 || !m_file.WriteAll(m_pending.data(), m_pending.size()) ||
        ::ftruncate(fd, size) != 0 || Sync(fd) != 0) {
        return false;
    }
    if (m_modificationTime) {
        struct timespec times[2] = {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = *m_modificationTime;
        ::futimens(fd, times);
    }
    m_pending.clear();
    return m_file.Close();
}

void StagedFile::Discard() {
    m_file.Close();
    m_pending.clear();
    if (!m_temporary.empty() && m_folder.IsOpen()) {
        ::unlinkat(m_folder.Descriptor(), m_temporary.c_str(), 0);
    }
    m_temporary.clear();
}

} // namespace trelm
