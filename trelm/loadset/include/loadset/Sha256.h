// SHA-256 of a byte string, for the record of what was sent to a device
// (computed by nettle).
#pragma once

#include <string>
#include <string_view>

namespace trelm::loadset {

class Sha256 {
public:
    // The digest of `bytes` as 64 lower-case hexadecimal digits, as
    // sha256sum prints it.
    static std::string Of(std::string_view bytes);
};

} // namespace trelm::loadset
