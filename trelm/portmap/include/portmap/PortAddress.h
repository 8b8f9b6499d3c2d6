// A port on the network, named as serial port libraries name it:
// "socket://HOST:PORT" is raw TCP (every byte is a byte of the line) and
// "rfc2217://HOST:PORT" is Telnet with the COM port control option, which
// also carries the line settings to the serial device server. HOST is a name,
// an IPv4 address or an IPv6 address in brackets ("rfc2217://[::1]:2217").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelm::portmap {

class PortAddress {
public:
    enum class Protocol { RawTcp, Rfc2217 };

    // The address in `text` (leading and trailing blanks ignored, the scheme
    // in any letter case); nullopt when it is not one of the two forms or the
    // port is not 1 to 65535.
    static std::optional<PortAddress> Parse(std::string_view text);
    // Whether `text` starts like one of the two forms (so that a caller can
    // tell a mistyped address from a device path).
    static bool LooksLikeAddress(std::string_view text);

    Protocol protocol() const { return m_protocol; }
    const std::string& host() const { return m_host; } // without brackets
    uint16_t port() const { return m_port; }
    // "rfc2217://host:2217", "socket://[::1]:4000".
    std::string Text() const;

private:
    Protocol m_protocol = Protocol::RawTcp;
    std::string m_host;
    uint16_t m_port = 0;
};

} // namespace trelm::portmap
