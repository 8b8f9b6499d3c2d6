/*
 * Hashes bytes with nettle's SHA-256 and writes the 32-byte digest as 64 lowercase hex digits,
 * high nibble first.
 */
#include "loadset/Sha256.h"

#include <cstdint>
#include <nettle/sha2.h>

namespace trelm::loadset {

std::string Sha256::Of(std::string_view bytes) {
    sha256_ctx context{};
    nettle_sha256_init(&context);
    nettle_sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    nettle_sha256_digest(&context, sizeof digest, digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const uint8_t byte : digest) {
        // A byte 0xA7 yields 'a' and then '7'.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace trelm::loadset
