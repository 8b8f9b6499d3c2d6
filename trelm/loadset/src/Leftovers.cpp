#include "loadset/Leftovers.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelm::loadset {

namespace {

// The library's temporaries, as it names them.
constexpr std::string_view kLibraryPrefix = ".trelm-";
constexpr std::string_view kLibrarySuffix = ".part";
constexpr std::size_t kRandomLength = 12;

// The host name as it stands in these names ('/' and '.' become '_', as the
// library writes it).
std::string Host() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string host(name);
    for (char& c : host) {
        c = (c == '/' || c == '.') ? '_' : c;
    }
    return host;
}

std::string Random() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string text(kRandomLength, 'x');
    for (char& c : text) {
        c = kLetters[pick(source)];
    }
    return text;
}

// The process that made `name` = prefix HOST-PID-RANDOM suffix on this host.
std::optional<pid_t> Maker(std::string_view name, std::string_view prefix, std::string_view suffix,
                           const std::string& host) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!name.starts_with(host) || name.size() <= host.size() + 1 + kRandomLength + 1 ||
        name[host.size()] != '-' || name[name.size() - kRandomLength - 1] != '-') {
        return std::nullopt;
    }
    const std::string_view digits =
        name.substr(host.size() + 1, name.size() - host.size() - kRandomLength - 2);
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || pid > 100'000'000) {
            return std::nullopt;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

bool Gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` is this user's own and older than `since`,
// judged on a descriptor of it (`info` then describes it): a shared folder
// may hold another user's file or folder of the same form.
bool OwnAndOlder(int fd, const timespec& since, struct stat& info) {
    return fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
           Before(info.st_mtim, since);
}

// Whether `name` in `folder` is still the file or folder that was judged.
bool StillThere(int folder, const char* name, const struct stat& judged) {
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, judged);
}

// Removes the private folder `name` in `folder` with the files in it, if it
// holds nothing but what a run of `maker` leaves there: the library's
// temporaries of that process and at most one other file (the copy), each a
// regular file of this user's with no other name. Anything else (a folder, a
// link, a second file, another user's file) keeps the whole folder.
void RemoveFolder(int folder, const char* name, pid_t maker, const std::string& host,
                  const timespec& since) {
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (!OwnAndOlder(inner, since, info) || !S_ISDIR(info.st_mode)) {
        if (inner >= 0) {
            ::close(inner);
        }
        return;
    }
    const int listing = ::dup(inner);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    std::vector<std::string> files;
    bool onlyOurs = dir != nullptr;
    int others = 0;
    while (onlyOurs) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            continue;
        }
        struct stat file {};
        const bool temporary = Maker(entryName, kLibraryPrefix, kLibrarySuffix, host) == maker;
        onlyOurs = ::fstatat(inner, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_nlink == 1 &&
                   (temporary || ++others <= 1);
        files.emplace_back(entryName);
    }
    if (dir != nullptr) {
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    if (onlyOurs && StillThere(folder, name, info)) {
        for (const std::string& file : files) {
            ::unlinkat(inner, file.c_str(), 0);
        }
        // Fails, as it should, if anything came in meanwhile.
        ::unlinkat(folder, name, AT_REMOVEDIR);
    }
    ::close(inner);
}

// Removes the library's temporary `name` in `folder` if it is a regular
// file of this user's, older than `since`.
void RemoveTemporary(int folder, const char* name, const timespec& since) {
    const int fd = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    const bool stale =
        OwnAndOlder(fd, since, info) && S_ISREG(info.st_mode) && StillThere(folder, name, info);
    if (fd >= 0) {
        ::close(fd);
    }
    if (stale) {
        ::unlinkat(folder, name, 0);
    }
}

} // namespace

std::string Leftovers::MakeFolder(int folder, const std::string& prefix) {
    const std::string stem = prefix + Host() + "-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string name = stem + Random();
        if (::mkdirat(folder, name.c_str(), 0700) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

void Leftovers::Remove(int folder, const std::string& prefix, const timespec& since) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    const std::string host = Host();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (const std::optional<pid_t> ours = Maker(name, prefix, "", host); ours && Gone(*ours)) {
            RemoveFolder(folder, entry->d_name, *ours, host, since);
        } else if (const std::optional<pid_t> library =
                       Maker(name, kLibraryPrefix, kLibrarySuffix, host);
                   library && Gone(*library)) {
            RemoveTemporary(folder, entry->d_name, since);
        }
    }
    ::closedir(dir);
}

} // namespace trelm::loadset
