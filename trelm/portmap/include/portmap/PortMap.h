// What a COM port number names, for every part of the system alike: the
// library that opens the port, trelmctl that lists and diagnoses ports and
// the desktop program's COM port page.
//
// A set, non-empty TRELM_PORTS decides: a usable folder is the whole map
// (its entry "comN" is COM N), anything else names no port at all, so that a
// test or emulator set-up with a wrong path never reaches the machine's real
// serial ports. A folder is usable when it is a folder of this user's own (not
// a symbolic link, not another user's, not writable by group or others),
// because whoever may write to it decides where COM N leads. Without
// TRELM_PORTS a fixed table names the machine's tty devices: COM1-32
// /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31.
//
// An entry is examined without opening it: a character device of the tty
// kind is a serial port, a regular file whose first line is
// socket://HOST:PORT or rfc2217://HOST:PORT is a port on the network, and
// anything else (a fifo, a folder, a virtual console, a file without an
// address) is refused with the reason.
#pragma once

#include "portmap/PortAddress.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace trelm::portmap {

class PortMap {
public:
    static constexpr unsigned kHighestPort = 255;

    enum class Source { FixedTable, Folder, Unusable };

    enum class Kind {
        Missing,      // the entry does not exist (or leads nowhere)
        SerialDevice, // a tty device
        NetworkPort,  // a file naming a port on the network
        Refused       // something that is no port: `problem` says what
    };

    struct Port {
        unsigned number = 0;
        std::string path;   // the map's entry ("/run/user/1000/trelm-ports/com7", "/dev/ttyUSB0")
        std::string target; // where a symbolic-link entry points, as written; empty otherwise
        Kind kind = Kind::Missing;
        std::string device; // SerialDevice: the device node, links resolved ("/dev/pts/3")
        dev_t rdev = 0;     // SerialDevice: its device number
        std::optional<PortAddress> address; // NetworkPort
        std::string problem;                // Missing, Refused: why it is no usable port
        bool searched = false;              // the port search tries it

        bool Usable() const { return kind == Kind::SerialDevice || kind == Kind::NetworkPort; }
        // What lists show for it: the device, the address, or the entry.
        std::string Shown() const;
    };

    // Reads TRELM_PORTS now. `sysfsRoot` and `devRoot` are where the kernel's
    // sysfs and the device nodes are; tests pass trees of their own.
    explicit PortMap(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    Source source() const { return m_source; }
    // The TRELM_PORTS value (for Folder and Unusable).
    const std::string& folder() const { return m_folder; }
    // Unusable: why, as a sentence ("the TRELM_PORTS folder /x does not exist").
    const std::string& problem() const { return m_problem; }

    // The entry COM `number` names, examined; nullopt when the number names
    // none (0, above 255, outside the fixed table, no such entry in the
    // folder, an unusable map).
    std::optional<Port> Find(unsigned number) const;
    // The entry path COM `number` names, whether or not it exists; empty
    // when it names none.
    std::string PathOf(unsigned number) const;
    // The ports in ascending number: every "comN" entry of the folder; the
    // existing nodes of the fixed table that sysfs shows hardware behind
    // (with `includeUnsearched` also the others, which the search skips).
    std::vector<Port> List(bool includeUnsearched = false) const;

    // The fixed table's node for `number` under `devRoot`; empty outside it.
    static std::string FixedTablePath(unsigned number, const std::string& devRoot = "/dev");
    // The number of a folder entry's name: "com" and 1 to 255 without
    // leading zeros ("com7"); nullopt for any other name.
    static std::optional<unsigned> NumberOfEntry(std::string_view name);

    // Examines the entry at `path` as COM `number` would use it.
    Port Examine(unsigned number, const std::string& path) const;
    // Whether the character device `rdev` is a tty of the kind a serial line
    // is: a UART, a USB serial adapter, a pseudo-terminal; not a virtual
    // console, /dev/tty, /dev/console or /dev/ptmx.
    bool IsSerialTty(dev_t rdev) const;

private:
    bool ShowsHardware(const std::string& deviceName) const;

    std::string m_sysfsRoot;
    std::string m_devRoot;
    Source m_source = Source::FixedTable;
    std::string m_folder;
    std::string m_problem;
};

} // namespace trelm::portmap
