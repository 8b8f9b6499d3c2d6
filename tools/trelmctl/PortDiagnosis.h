// Why a COM port cannot be used, in plain words: the entry is missing or is
// no port (the port map's own reason), the user lacks permission (naming the
// group that owns the device), or another process uses it (a lock file, a
// lock or an open descriptor, naming the process where /proc tells it). For a
// port on the network: what its server does with a connection.
#pragma once

#include "portmap/PortAddress.h"
#include "portmap/PortMap.h"

#include <string>

namespace trelmctl {

class PortDiagnosis {
public:
    enum class State { Available, Missing, Permission, Busy, Unusable };

    struct Finding {
        State state = State::Available;
        std::string message; // empty when available
    };

    // Looks without opening the device (opening a serial port toggles its
    // control lines): what the port map found, access rights, other users.
    // A port on the network is available as far as can be told here.
    static Finding Inspect(const trelm::portmap::PortMap::Port& port);
    // After the library could not open the port: Inspect, and when that
    // finds nothing, opens the device the way the library does (and at once
    // lets go again) to report why that fails. Nothing is opened that is no
    // serial device, and no device another process uses.
    static Finding TryOpen(const trelm::portmap::PortMap::Port& port);

    // "available", "missing", "permission", "busy", "unusable".
    static const char* StateName(State state);

    // What a serial device server does with a connection of the tool's own,
    // asked after the library failed on it (a short look: a connection, then
    // at most a third of a second): it takes none, closes it at once (as a
    // server does while another client uses its line), sends more than any
    // reply holds without being asked, or waits quietly as it should.
    struct ServerFinding {
        enum class Kind { NoConnection, ClosesAtOnce, Floods, Quiet } kind = Kind::Quiet;
        std::string message; // empty for Quiet
    };
    static ServerFinding AskServer(const trelm::portmap::PortAddress& address);

private:
    static Finding PermissionDenied(const std::string& device);
};

} // namespace trelmctl
