/*
 * Makes a private scratch folder, preferring memory-backed /dev/shm, that lasts as long as one
 * object. The constructor first clears leftover folders with the same prefix, then makes a new
 * one. PathOf records paths of files inside it, and the destructor unlinks those files and then
 * removes the folder.
 */
#include "loadset/ScratchFolder.h"

#include "loadset/Leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::loadset {

namespace {

// Folders in memory first; the temporary folder when there is none.
std::string ScratchParent() {
    struct stat info {};
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute; an empty or relative value falls back to /tmp.
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& tool, const std::string& purpose) {
    const std::string parent = ScratchParent();
    // For tool "x" and purpose "send" the prefix is ".x-send-", a hidden name shared by every
    // folder of this kind, which is what Remove matches leftovers on.
    const std::string prefix = "." + tool + "-" + purpose + "-";
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name;
    if (parentFd >= 0) {
        // Scratch folders of killed runs go first.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        Leftovers::Remove(parentFd, prefix, now);
        name = Leftovers::MakeFolder(parentFd, prefix);
        ::close(parentFd);
    }
    // An empty name means the open or MakeFolder failed; m_path then stays empty and errno is put
    // into the message.
    if (name.empty()) {
        m_error = "cannot make a scratch folder in " + parent + ": " + std::strerror(errno);
        return;
    }
    m_path = parent + "/" + name;
}

ScratchFolder::~ScratchFolder() {
    for (const std::string& file : m_files) {
        ::unlink(file.c_str());
    }
    if (!m_path.empty()) {
        ::rmdir(m_path.c_str());
    }
}

// Only records the path so the destructor unlinks it; no file is created here.
std::string ScratchFolder::PathOf(const std::string& name) {
    std::string path = m_path + "/" + name;
    m_files.push_back(path);
    return path;
}

} // namespace trelm::loadset
