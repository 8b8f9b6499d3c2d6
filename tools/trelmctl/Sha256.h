// SHA-256 of a byte string, for the record of what was sent to a device.
// Fed in pieces with Update, finished once with Digest or Hex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelmctl {

class Sha256 {
public:
    Sha256();

    void Update(std::string_view bytes);
    // The 32-byte digest; the object is finished afterwards (Update and a
    // second Digest are not allowed).
    std::array<uint8_t, 32> Digest();
    // The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
    std::string Hex();

    // The hexadecimal digest of `bytes`.
    static std::string Of(std::string_view bytes);

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    uint64_t m_length = 0; // bytes fed so far
};

} // namespace trelmctl
