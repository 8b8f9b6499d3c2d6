#pragma once

#include <QString>

// What the program knows of a COM port without a window: the device behind
// its number, and whether a port is there at all. The port map is the one
// the library opens ports by (trelm/portmap).
class PortService {
public:
    // The device behind COM `port` in the port map, links resolved
    // ("/dev/pts/3"), or the address of a port on the network; empty when
    // the map has no usable port of that number. `portsFolder`, when given,
    // is the port map instead of the one in force (a private TRELM_PORTS
    // folder of a helper process).
    static QString DevicePathOf(int port, const QString& portsFolder = QString());
    // Whether a port is present at the port map entry `devicePath`: a port on
    // the network, a serial device that another program uses (it is not
    // opened then), or one that opens for reading and writing and whose line
    // settings can be read, or whose open is refused because another program
    // holds it (EACCES, EBUSY, EPERM). Anything that is no serial device is
    // refused before it is opened.
    static bool ProbePort(const QString& devicePath);
};
