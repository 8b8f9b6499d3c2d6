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

// Removes the private folder `name` in `folder` and the files in it.
void RemoveFolder(int folder, const char* name) {
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
        return;
    }
    if (DIR* dir = ::fdopendir(inner)) {
        while (const dirent* entry = ::readdir(dir)) {
            // Files only: the copy and the library's temporary. A folder in
            // it is not ours, and then the folder stays.
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(inner);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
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
        const std::optional<pid_t> ours = Maker(name, prefix, "", host);
        const std::optional<pid_t> library = Maker(name, kLibraryPrefix, kLibrarySuffix, host);
        const std::optional<pid_t> maker = ours ? ours : library;
        struct stat info {};
        if (!maker || !Gone(*maker) ||
            ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !Before(info.st_mtim, since)) {
            continue;
        }
        if (ours && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            RemoveFolder(folder, entry->d_name);
        } else if (library && S_ISREG(info.st_mode)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace trelm::loadset
