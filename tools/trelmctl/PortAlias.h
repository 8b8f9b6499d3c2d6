// --port with a device path (/dev/serial/by-id/usb-...), a USB serial
// number (usb:SERIAL) or a network port (socket://HOST:PORT,
// rfc2217://HOST:PORT). The library knows COM numbers only, so such a port
// is given one: the number of its entry in the port map in force when it has
// one, otherwise a private port map of the tool's own (a temporary
// TRELM_PORTS folder with a single comN entry: a link to the device, or a
// file holding the address), removed again when the tool ends.
#pragma once

#include "CommandLine.h"
#include "Fleet.h"
#include "portmap/PortMap.h"
#include "portmap/UsbDetails.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace trelmctl {

class PortAlias {
public:
    explicit PortAlias(trelm::portmap::UsbDetails usb = trelm::portmap::UsbDetails(),
                       trelm::portmap::PortMap map = trelm::portmap::PortMap());
    ~PortAlias();
    PortAlias(const PortAlias&) = delete;
    PortAlias& operator=(const PortAlias&) = delete;

    // Where `item` runs. `taken` holds the COM numbers of the other devices
    // of the run; a private number avoids them and the port map's own.
    bool Resolve(const CommandLine::PortItem& item, std::set<unsigned>& taken,
                 Fleet::Target& target, std::string& error);

private:
    bool ResolvePath(const std::string& path, std::set<unsigned>& taken, Fleet::Target& target,
                     std::string& error);

    // A private port map with one entry: a link to a device, or a file with
    // the address of a network port.
    bool MakePrivateMap(unsigned number, std::set<unsigned>& taken, Fleet::Target& target,
                        std::string& error, const std::function<bool(const std::string&)>& entry);
    bool ResolveAddress(const std::string& address, std::set<unsigned>& taken,
                        Fleet::Target& target, std::string& error);
    // The first COM number that neither the port map nor `taken` uses.
    unsigned FreeNumber(const std::set<unsigned>& taken) const;

    trelm::portmap::UsbDetails m_usb;
    trelm::portmap::PortMap m_map;
    std::vector<std::string> m_folders; // private port maps made, with their link
};

} // namespace trelmctl
