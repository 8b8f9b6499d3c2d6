#include "PrintableName.h"

#include <cstdint>
#include <cstdio>

namespace trelmctl {

namespace {

void AppendHex(std::string& out, uint8_t byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the valid UTF-8 sequence at `at` that encodes a character
// from U+00A0 on (printable or at least not a control); 0 for anything else.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    std::size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid && code >= 0xA0 ? length : 0;
}

} // namespace

std::string PrintableName::Escaped(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        const auto byte = static_cast<uint8_t>(name[at]);
        if (byte >= 0x80) {
            if (const std::size_t length = PrintableSequence(name, at); length > 0) {
                out.append(name.substr(at, length));
                at += length;
                continue;
            }
            AppendHex(out, byte);
            ++at;
            continue;
        }
        switch (byte) {
        case '\\':
            out += "\\\\";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                AppendHex(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++at;
    }
    return out;
}

} // namespace trelmctl
