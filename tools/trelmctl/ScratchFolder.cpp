/*
 * Makes a uniquely named private folder for temporary files: under /dev/shm when that is a
 * writable, searchable directory, otherwise under an absolute TMPDIR, otherwise under /tmp. PathOf
 * hands out paths inside it and remembers each one. The destructor unlinks those paths and then
 * removes the folder. When creation fails, the path stays empty and the reason is kept in m_error.
 */
#include "ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace trelmctl {

namespace {

// Folders in memory first; the temporary folder when there is none.
std::string ScratchParent() {
    struct stat info {};
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp.
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& purpose) {
    const std::string parent = ScratchParent();
    std::string path = parent + "/.trelmctl-" + purpose + "-XXXXXX";
    // mkdtemp replaces XXXXXX in place and creates the folder with mode 0700.
    if (::mkdtemp(path.data()) == nullptr) {
        m_error = "cannot make a scratch folder in " + parent + ": " + std::strerror(errno);
        return;
    }
    m_path = path;
}

ScratchFolder::~ScratchFolder() {
    for (const std::string& file : m_files) {
        ::unlink(file.c_str());
    }
    // rmdir succeeds only on an empty folder, so a file created there but not named through PathOf
    // keeps the folder in place.
    if (!m_path.empty()) {
        ::rmdir(m_path.c_str());
    }
}

std::string ScratchFolder::PathOf(const std::string& name) {
    std::string path = m_path + "/" + name;
    m_files.push_back(path);
    return path;
}

} // namespace trelmctl
