/*
 * Turns a --port item that is not a plain COM number into a COM number the library can use. A
 * device path, a USB serial number or a network address is first looked up in the port map in
 * force, and a matching entry's number is reused. Otherwise a fresh mkdtemp folder gets a single
 * comN entry, numbered with the lowest number that neither the map nor `taken` uses. Each resolved
 * number is added to `taken`, so items resolved in turn get distinct private numbers. The folders
 * made are recorded in m_folders, and the destructor empties and removes them.
 */
#include "PortAlias.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace trelmctl {

namespace {

// COM numbers run from 1 to 255; FreeNumber returns 256 when all are used, and MakePrivateMap
// rejects that.
constexpr unsigned kHighestPort = 255;

// Resolves links and relative parts so that two names of one device compare equal; an empty result
// means the path could not be resolved.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

} // namespace

PortAlias::PortAlias(trelm::portmap::UsbDetails usb, trelm::portmap::PortMap map)
    : m_usb(std::move(usb)), m_map(std::move(map)) {}

// The entry's number is not stored, so every name from com1 to com255 is unlinked; rmdir succeeds
// only on the emptied folder.
PortAlias::~PortAlias() {
    for (const std::string& folder : m_folders) {
        const std::string prefix = folder + "/com";
        for (unsigned number = 1; number <= kHighestPort; ++number) {
            ::unlink((prefix + std::to_string(number)).c_str());
        }
        ::rmdir(folder.c_str());
    }
}

bool PortAlias::Resolve(const CommandLine::PortItem& item, std::set<unsigned>& taken,
                        Fleet::Target& target, std::string& error) {
    using Kind = CommandLine::PortItem::Kind;
    // A plain number is used as given, before the port map's usability is checked, and it gets no
    // private folder.
    if (item.kind == Kind::Number) {
        target = Fleet::Target{item.number, {}};
        taken.insert(item.number);
        return true;
    }
    if (m_map.source() == trelm::portmap::PortMap::Source::Unusable) {
        // A set-up whose port map is broken reaches no port at all.
        error = "cannot use " + item.text + ": " + m_map.problem() +
                " (unset TRELM_PORTS to use this machine's serial ports)";
        return false;
    }
    if (item.kind == Kind::Path) {
        return ResolvePath(item.text, taken, target, error);
    }
    if (item.kind == Kind::Address) {
        return ResolveAddress(item.text, taken, target, error);
    }
    // Any other kind is a USB serial number: exactly one adapter node must match, and that node is
    // then resolved like a device path.
    const std::vector<std::string> nodes = m_usb.NodesWithSerial(item.text);
    if (nodes.empty()) {
        error =
            "no USB serial adapter with the serial number " + item.text + " (see 'trelmctl ports')";
        return false;
    }
    // Only the first two matches are named, even when three or more adapters share the serial
    // number.
    if (nodes.size() > 1) {
        error = "several USB serial adapters have the serial number " + item.text + ": " +
                nodes[0] + ", " + nodes[1] + "; name the device path instead";
        return false;
    }
    return ResolvePath(nodes.front(), taken, target, error);
}

bool PortAlias::ResolvePath(const std::string& path, std::set<unsigned>& taken,
                            Fleet::Target& target, std::string& error) {
    const std::string device = RealPath(path);
    struct stat info {};
    // stat follows the resolved path, so `info` describes the device node itself.
    if (device.empty() || ::stat(device.c_str(), &info) != 0) {
        error = "no device " + path;
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        error = path + " is no character device (no serial port)";
        return false;
    }
    // A device of the port map in force keeps its own number.
    for (const trelm::portmap::PortMap::Port& port : m_map.List(true)) {
        if (RealPath(port.path) == device) {
            target = Fleet::Target{port.number, {}};
            taken.insert(port.number);
            return true;
        }
    }
    // Not in the map: the private entry is a symbolic link to the resolved device, not to the name
    // the user gave.
    return MakePrivateMap(FreeNumber(taken), taken, target, error,
                          [&device](const std::string& entry) {
                              return ::symlink(device.c_str(), entry.c_str()) == 0;
                          });
}

bool PortAlias::ResolveAddress(const std::string& address, std::set<unsigned>& taken,
                               Fleet::Target& target, std::string& error) {
    // An entry of the port map in force with this address keeps its number.
    for (const trelm::portmap::PortMap::Port& port : m_map.List(true)) {
        // Addresses are compared by their Text() form, and entries without an address are skipped.
        if (port.address && port.address->Text() == address) {
            target = Fleet::Target{port.number, {}};
            taken.insert(port.number);
            return true;
        }
    }
    return MakePrivateMap(
        FreeNumber(taken), taken, target, error, [&address](const std::string& entry) {
            // O_EXCL in a folder that mkdtemp has just made means the entry is new; mode 0600
            // keeps it readable by its owner only.
            const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                return false;
            }
            const std::string line = address + "\n";
            const bool written =
                ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            // close runs even after a failed write, so the descriptor is not left open; a short
            // write counts as failure.
            return ::close(fd) == 0 && written;
        });
}

// Numbers are tried from 1 upward. With the map using 1 and 2 and `taken` holding 3, the result is
// 4.
unsigned PortAlias::FreeNumber(const std::set<unsigned>& taken) const {
    std::set<unsigned> used;
    for (const trelm::portmap::PortMap::Port& port : m_map.List(true)) {
        used.insert(port.number);
    }
    unsigned number = 1;
    while (number <= kHighestPort && (used.count(number) != 0 || taken.count(number) != 0)) {
        ++number;
    }
    return number;
}

bool PortAlias::MakePrivateMap(unsigned number, std::set<unsigned>& taken, Fleet::Target& target,
                               std::string& error,
                               const std::function<bool(const std::string&)>& entry) {
    if (number > kHighestPort) {
        error = "no free COM number";
        return false;
    }
    // TMPDIR is used only when it is an absolute path; an unset or relative value falls back to
    // /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/trelmctl-ports-XXXXXX";
    // mkdtemp rewrites the XXXXXX in the buffer itself, so `folder` holds the real name
    // afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        return false;
    }
    // The folder is recorded before the entry is made, so the destructor removes it even if making
    // the entry fails.
    m_folders.push_back(folder);
    if (!entry(folder + "/com" + std::to_string(number))) {
        // errno is whatever the entry function's failing call left.
        error = "cannot make a private port map: " + std::string(std::strerror(errno));
        return false;
    }
    target = Fleet::Target{number, folder};
    taken.insert(number);
    return true;
}

} // namespace trelmctl
