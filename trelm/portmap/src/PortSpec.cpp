/*
 * Turns one port item given by the user into a PortSpec. After trimming, the text is tried in this
 * order: network address, usb:SERIAL, absolute path, then COM number. The first kind that matches
 * wins, and when none does, an error sentence is filled in. Shown renders the spec back for
 * messages.
 */
#include "portmap/PortSpec.h"

#include "portmap/PortAddress.h"
#include "portmap/PortMap.h"

#include <cctype>

namespace trelm::portmap {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// 1 to 255 in decimal digits, without a sign.
std::optional<unsigned> PortNumber(std::string_view text) {
    // At most three digits, so the value cannot overflow before the range check. Leading zeros are
    // allowed here, so "007" gives 7.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > PortMap::kHighestPort) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<PortSpec> PortSpec::Parse(std::string_view item, std::string& error) {
    const std::string_view text = Trim(item);
    PortSpec spec;
    // Addresses are checked first, so an address text never reaches the other kinds. The parsed
    // address is stored in its own Text form rather than as typed.
    if (PortAddress::LooksLikeAddress(text)) {
        const auto address = PortAddress::Parse(text);
        if (!address) {
            error = "'" + std::string(text) +
                    "' is no port address (socket://HOST:PORT or rfc2217://HOST:PORT with a port "
                    "from 1 to 65535; HOST may be an IPv6 address in brackets)";
            return std::nullopt;
        }
        spec.kind = Kind::Address;
        spec.text = address->Text();
        return spec;
    }
    // Requiring more than four characters means a bare "usb:" is not taken as an empty serial and
    // ends in the error instead.
    if (text.size() > 4 && text.substr(0, 4) == "usb:") {
        spec.kind = Kind::UsbSerial;
        spec.text = std::string(text.substr(4));
        return spec;
    }
    if (!text.empty() && text.front() == '/') {
        spec.kind = Kind::Path;
        spec.text = std::string(text);
        return spec;
    }
    if (const auto number = PortNumber(text)) {
        // Only the number is set here; kind keeps the value it had when spec was constructed.
        spec.number = *number;
        return spec;
    }
    error = "'" + std::string(text) +
            "' is no port: a COM port number from 1 to 255, a device path, usb:SERIAL or a "
            "network port (socket://HOST:PORT, rfc2217://HOST:PORT)";
    return std::nullopt;
}

// Path and Address kinds show their stored text unchanged.
std::string PortSpec::Shown() const {
    switch (kind) {
    case Kind::Number:
        return "COM " + std::to_string(number);
    case Kind::UsbSerial:
        return "usb:" + text;
    case Kind::Path:
    case Kind::Address:
        break;
    }
    return text;
}

} // namespace trelm::portmap
