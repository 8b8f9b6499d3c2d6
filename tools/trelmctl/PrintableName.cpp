#include "PrintableName.h"

#include "JsonLine.h"

#include <cstdint>
#include <cstdio>

namespace trelmctl {

namespace {

void AppendHex(std::string& out, uint8_t byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The code point of a valid UTF-8 sequence.
char32_t CodePoint(std::string_view sequence) {
    const auto lead = static_cast<uint8_t>(sequence[0]);
    char32_t code = sequence.size() == 1   ? lead
                    : sequence.size() == 2 ? lead & 0x1Fu
                    : sequence.size() == 3 ? lead & 0x0Fu
                                           : lead & 0x07u;
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        code = (code << 6) | (static_cast<uint8_t>(sequence[i]) & 0x3Fu);
    }
    return code;
}

// C1 controls, and the bidirectional controls that make a terminal show
// what follows in another order than it stands.
bool ActsOnTheTerminal(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

// The length of the valid UTF-8 sequence at `at` when it encodes a
// character that may be shown as it is; 0 for one that acts on the terminal
// or for bytes that are no UTF-8.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    const std::size_t length = JsonLine::Utf8SequenceLength(text, at);
    return length > 0 && ActsOnTheTerminal(CodePoint(text.substr(at, length))) ? 0 : length;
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

void PrintableName::AppendForJson(std::string& out, std::string_view character) {
    const char32_t code = CodePoint(character);
    if (!ActsOnTheTerminal(code)) {
        out.append(character);
        return;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
    out += text;
}

} // namespace trelmctl
