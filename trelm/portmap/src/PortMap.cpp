/*
 * Maps COM port numbers to serial devices or network ports, taking the map either from a fixed
 * table of ttyS, ttyUSB and ttyACM blocks or from a folder named by TRELM_PORTS whose entries are
 * called comN. The constructor chooses that source once and checks the folder's owner and mode,
 * and PathOf, Find and List all branch on the result. Examine sorts each path, using lstat and
 * then stat, into a serial character device, a regular file whose first line is a port address, or
 * a refusal with a problem sentence. IsSerialTty and ShowsHardware ask sysfs under m_sysfsRoot
 * whether a node is a serial tty and whether hardware stands behind it.
 */
#include "portmap/PortMap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace trelm::portmap {

namespace {

// Each block of the fixed table covers this many consecutive port numbers.
constexpr unsigned kTableBlock = 32;

struct TableBlock {
    unsigned firstPort;
    const char* deviceName;
};

// Worked through FixedTablePath: port 1 is ttyS0, port 33 is ttyUSB0 and port 70 is ttyACM5 (70 -
// 65). Numbers above 96 fall in no block and get no path.
constexpr TableBlock kFixedTable[] = {
    {1, "ttyS"},
    {1 + kTableBlock, "ttyUSB"},
    {1 + 2 * kTableBlock, "ttyACM"},
};

// A port address file is small; more than this is no port address file.
constexpr std::size_t kMaxAddressFile = 4096;

// When no passwd entry exists, only the bare number is shown.
std::string UserName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) {
        return std::string(entry->pw_name) + " (" + std::to_string(uid) + ")";
    }
    return std::to_string(uid);
}

std::string ModeText(mode_t mode) {
    char text[8];
    // Keeps the permission bits together with setuid, setgid and sticky as four octal digits, for
    // example "0664". Eight bytes hold those digits and the terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    // When the path cannot be resolved, for example a dangling link, the path is returned
    // unchanged so that messages still name something.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string LinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    // readlink writes no terminator, so its returned length trims the buffer. An error gives an
    // empty target.
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) {
        return {};
    }
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// The first line of a small regular file; nullopt when it cannot be read.
std::optional<std::string> FirstLine(const std::string& path) {
    // O_NONBLOCK keeps a fifo from blocking the open, and O_NOCTTY keeps a terminal from becoming
    // the controlling tty. The fstat check that follows decides whether anything is read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::string text(kMaxAddressFile, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A single read of at most kMaxAddressFile bytes. For anything that is not a regular file,
        // n stays -1 and the caller gets nullopt.
        n = ::read(fd, text.data(), text.size());
    }
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    // When there is no newline, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

// Examine calls this only for nodes that are neither character devices nor regular files, so any
// other kind of node gets the generic wording.
const char* KindOfNode(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a fifo";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "no serial port";
}

} // namespace

// The network address comes first, then the resolved device, and last the configured path.
std::string PortMap::Port::Shown() const {
    if (address) {
        return address->Text();
    }
    return device.empty() ? path : device;
}

PortMap::PortMap(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {
    const char* dir = std::getenv("TRELM_PORTS");
    if (dir == nullptr || dir[0] == '\0') {
        return; // unset or empty: the fixed table
    }
    m_folder = dir;
    // This is set before the checks, so any check that fails leaves the map Unusable rather than
    // letting it fall back to the fixed table. PathOf then gives every number an empty path.
    m_source = Source::Unusable;
    const std::string named = "the TRELM_PORTS folder " + m_folder;
    struct stat info {};
    // lstat is used so that a symbolic link is reported rather than followed.
    if (::lstat(dir, &info) != 0) {
        m_problem = errno == ENOENT ? named + " does not exist"
                                    : named + " cannot be examined: " + std::strerror(errno);
    } else if (S_ISLNK(info.st_mode)) {
        m_problem = named + " is a symbolic link, not a folder of its own";
    } else if (!S_ISDIR(info.st_mode)) {
        m_problem = named + " is not a folder";
    } else if (info.st_uid != ::geteuid()) {
        m_problem = named + " belongs to user " + UserName(info.st_uid) + ", not to this user (" +
                    UserName(::geteuid()) + ")";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        m_problem = named + " is writable by other users (mode " + ModeText(info.st_mode) + ")";
    } else if (::access(dir, R_OK | X_OK) != 0) {
        m_problem = named + " cannot be read: " + std::strerror(errno);
    } else {
        m_source = Source::Folder;
    }
}

// The result is empty for numbers outside every block of the table.
std::string PortMap::FixedTablePath(unsigned number, const std::string& devRoot) {
    for (const TableBlock& block : kFixedTable) {
        if (number >= block.firstPort && number < block.firstPort + kTableBlock) {
            return devRoot + "/" + block.deviceName + std::to_string(number - block.firstPort);
        }
    }
    return {};
}

std::optional<unsigned> PortMap::NumberOfEntry(std::string_view name) {
    // Accepts "com" followed by one to three digits with no leading zero, and the range check
    // follows. For example, "com07" is refused by the leading-zero test, and "com12a" is refused
    // by the digit loop.
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "com" || name[3] == '0') {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number == 0 || number > kHighestPort) {
        return std::nullopt;
    }
    return number;
}

std::string PortMap::PathOf(unsigned number) const {
    if (number == 0 || number > kHighestPort) {
        return {};
    }
    switch (m_source) {
    case Source::FixedTable:
        return FixedTablePath(number, m_devRoot);
    case Source::Folder:
        // Folder entries carry the number without padding, the same shape NumberOfEntry accepts.
        return m_folder + "/com" + std::to_string(number);
    case Source::Unusable:
        break;
    }
    return {};
}

std::optional<PortMap::Port> PortMap::Find(unsigned number) const {
    const std::string path = PathOf(number);
    if (path.empty()) {
        return std::nullopt;
    }
    Port port = Examine(number, path);
    // In folder mode an absent entry means no port at all. The fixed table still returns a Missing
    // port so that the caller can report the problem.
    if (m_source == Source::Folder) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return std::nullopt; // the folder is the whole map: no entry, no port
        }
        port.searched = true;
    } else {
        // In fixed-table mode a port counts as searched only when its node exists and sysfs shows
        // hardware behind it. The device name is the last path component, for example "ttyUSB0".
        port.searched =
            port.kind != Kind::Missing && ShowsHardware(path.substr(path.rfind('/') + 1));
    }
    return port;
}

// includeUnsearched matters only for the fixed table. Folder mode lists every valid comN entry,
// and an Unusable map lists nothing.
std::vector<PortMap::Port> PortMap::List(bool includeUnsearched) const {
    std::vector<Port> ports;
    if (m_source == Source::Folder) {
        DIR* stream = ::opendir(m_folder.c_str());
        if (stream == nullptr) {
            return ports;
        }
        while (const dirent* entry = ::readdir(stream)) {
            if (const auto number = NumberOfEntry(entry->d_name)) {
                Port port = Examine(*number, m_folder + "/" + entry->d_name);
                port.searched = true; // every entry of the folder is searched
                ports.push_back(std::move(port));
            }
        }
        ::closedir(stream);
        // readdir returns entries in no set order, so the ports are sorted by number.
        std::sort(ports.begin(), ports.end(),
                  [](const Port& a, const Port& b) { return a.number < b.number; });
    } else if (m_source == Source::FixedTable) {
        // stat follows links and skips absent nodes, so this list holds only nodes that exist.
        for (unsigned number = 1; number <= kHighestPort; ++number) {
            const std::string path = FixedTablePath(number, m_devRoot);
            struct stat info {};
            if (path.empty() || ::stat(path.c_str(), &info) != 0) {
                continue;
            }
            Port port = Examine(number, path);
            port.searched = ShowsHardware(path.substr(path.rfind('/') + 1));
            if (port.searched || includeUnsearched) {
                ports.push_back(std::move(port));
            }
        }
    }
    return ports;
}

PortMap::Port PortMap::Examine(unsigned number, const std::string& path) const {
    Port port;
    port.number = number;
    port.path = path;
    struct stat link {};
    // lstat comes first so that a dangling link can be told apart from an absent entry.
    if (::lstat(path.c_str(), &link) != 0) {
        port.problem = errno == ENOENT || errno == ENOTDIR
                           ? path + " does not exist"
                           : path + " cannot be examined: " + std::strerror(errno);
        // ENOTDIR arises when a component of the path is a file; it is treated like an absent
        // entry.
        port.kind = errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Refused;
        return port;
    }
    if (S_ISLNK(link.st_mode)) {
        port.target = LinkTarget(path);
    }
    struct stat node {};
    // stat follows the link, so this fails when the link's target is gone. A loop of links (ELOOP)
    // is treated as missing too.
    if (::stat(path.c_str(), &node) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
            port.kind = Kind::Missing;
            port.problem = "the link points to " + port.target +
                           ", which does not exist (has the device or the emulator gone away?)";
        } else {
            port.kind = Kind::Refused;
            port.problem = path + " cannot be examined: " + std::strerror(error);
        }
        return port;
    }
    const std::string resolved = RealPath(path);
    if (S_ISCHR(node.st_mode)) {
        // Being a character device is not enough: consoles and other character devices are refused
        // here.
        if (IsSerialTty(node.st_rdev)) {
            port.kind = Kind::SerialDevice;
            port.device = resolved;
            port.rdev = node.st_rdev;
        } else {
            port.kind = Kind::Refused;
            port.problem = resolved + " is not a serial port (a terminal of another kind, or "
                                      "another character device)";
        }
        return port;
    }
    if (S_ISREG(node.st_mode)) {
        port.kind = Kind::Refused;
        // Whoever may change the file decides where the port leads.
        if (node.st_uid != ::geteuid() && node.st_uid != 0) {
            port.problem = resolved + " names a network port but belongs to user " +
                           UserName(node.st_uid) + ", not to this user";
            return port;
        }
        if ((node.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            port.problem = resolved +
                           " names a network port but is writable by other users "
                           "(mode " +
                           ModeText(node.st_mode) + ")";
            return port;
        }
        // A file larger than kMaxAddressFile is not read, so it falls through to the "no port
        // address" refusal.
        const std::optional<std::string> line =
            node.st_size <= static_cast<off_t>(kMaxAddressFile) ? FirstLine(path) : std::nullopt;
        if (line) {
            port.address = PortAddress::Parse(*line);
        }
        if (!port.address) {
            port.problem = resolved + " is a file, but its first line is no port address "
                                      "(socket://HOST:PORT or rfc2217://HOST:PORT)";
            return port;
        }
        // Every earlier return leaves the kind as Refused, which was set at the start of this
        // branch.
        port.kind = Kind::NetworkPort;
        return port;
    }
    port.kind = Kind::Refused;
    port.problem = resolved + " is " + KindOfNode(node.st_mode) + ", not a serial port";
    return port;
}

bool PortMap::IsSerialTty(dev_t rdev) const {
    const unsigned deviceMajor = major(rdev);
    const unsigned deviceMinor = minor(rdev);
    // Pseudo-terminal slaves: Unix98 (136-143) and the legacy BSD ones (3).
    if ((deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3) {
        return true;
    }
    // Virtual consoles share major 4 with the legacy serial ports (64 on);
    // /dev/tty, /dev/console and /dev/ptmx are major 5.
    if ((deviceMajor == 4 && deviceMinor < 64) || deviceMajor == 5) {
        return false;
    }
    // Anything else is a tty when sysfs files it under the tty class.
    const std::string link = m_sysfsRoot + "/dev/char/" + std::to_string(deviceMajor) + ":" +
                             std::to_string(deviceMinor);
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr) {
        return false;
    }
    return std::string(resolved).find("/tty/") != std::string::npos;
}

// A tty node can exist without a device behind it (the kernel creates the
// legacy ttyS ports whether or not a UART answers). sysfs tells them apart:
// a real port has a "device" link, and a legacy serial port also reports a
// non-zero UART type.
bool PortMap::ShowsHardware(const std::string& deviceName) const {
    // The tty class folder in sysfs is named after the device node, for example class/tty/ttyS0.
    const std::string base = m_sysfsRoot + "/class/tty/" + deviceName;
    struct stat info {};
    // stat follows the "device" link, so a tty with no device link, or with a broken one, shows no
    // hardware.
    if (::stat((base + "/device").c_str(), &info) != 0) {
        return false;
    }
    // Only ttyS names need the UART type check. A name shorter than four characters cannot compare
    // equal to "ttyS".
    if (deviceName.compare(0, 4, "ttyS") != 0) {
        return true;
    }
    std::ifstream typeFile(base + "/type");
    long type = 0;
    // A missing or non-numeric type file fails the stream extraction and gives false.
    return (typeFile >> type) && type != 0;
}

} // namespace trelm::portmap
