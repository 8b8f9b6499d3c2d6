/*
 * Keeps a temporary folder laid out like a TRELM_PORTS folder, holding the single entry com
 * kNumber. That entry is either a symbolic link to a device or a file whose first line is a
 * network address, so a folder-based PortMap can reach the port through it. MakeFolder creates the
 * folder on first use, and the destructor removes the entry and then the folder.
 */
#include "portmap/PrivatePortMap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trelm::portmap {

PrivatePortMap::~PrivatePortMap() {
    // Only the one entry is removed, so rmdir fails and leaves the folder in place if anything
    // else is in it.
    if (!m_folder.empty()) {
        ::unlink(EntryPath().c_str());
        ::rmdir(m_folder.c_str());
    }
}

std::string PrivatePortMap::EntryPath() const {
    return m_folder + "/com" + std::to_string(kNumber);
}

bool PrivatePortMap::MakeFolder(std::string& error) {
    if (!m_folder.empty()) {
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path. mkdtemp creates the folder with mode 0700
    // owned by this user, which meets PortMap's owner and mode checks.
    std::string folder =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/trelm-ports-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        return false;
    }
    m_folder = folder;
    return true;
}

bool PrivatePortMap::LeadTo(const std::string& device, std::string& error) {
    if (!MakeFolder(error)) {
        return false;
    }
    // A new link beside the old one, then moved over it: the entry always
    // leads somewhere.
    const std::string entry = EntryPath();
    const std::string fresh = entry + ".new";
    ::unlink(fresh.c_str());
    // rename replaces the existing entry in a single step, so readers see either the old link or
    // the new one.
    if (::symlink(device.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), entry.c_str()) != 0) {
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

bool PrivatePortMap::LeadToAddress(const std::string& address, std::string& error) {
    if (!MakeFolder(error)) {
        return false;
    }
    const std::string entry = EntryPath();
    ::unlink(entry.c_str());
    const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string line = address + "\n";
    // A short write counts as a failure.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (::close(fd) != 0 || !written) {
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace trelm::portmap
