// A port as a user names it, in a profile or on a command line: a COM port
// number (1 to 255), a device path (/dev/serial/by-id/...), the serial
// number of a USB serial adapter (usb:SERIAL) or a port on the network
// (socket://HOST:PORT, rfc2217://HOST:PORT).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelm::portmap {

class PortSpec {
public:
    enum class Kind { Number, Path, UsbSerial, Address };

    Kind kind = Kind::Number;
    unsigned number = 0; // Number
    std::string text;    // the path, the serial number, or the address as written back

    // The port named by `item` (blanks around it ignored); nullopt with
    // `error` in words when it names none of the four forms.
    static std::optional<PortSpec> Parse(std::string_view item, std::string& error);

    // How lists show it: "COM 7", "/dev/ttyUSB0", "usb:A1B2C3", the address.
    std::string Shown() const;

    bool operator==(const PortSpec& other) const {
        return kind == other.kind && number == other.number && text == other.text;
    }
};

} // namespace trelm::portmap
