#include "PrintableName.h"

#include "loadset/Json.h"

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
// The length of the valid UTF-8 sequence at `at` when it encodes a
// character that may be shown as it is; 0 for one that acts on the terminal
// or for bytes that are no UTF-8.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    const std::size_t length = JsonLine::Utf8SequenceLength(text, at);
    return length > 0 && trelm::loadset::Json::IsDisplayControl(
                             trelm::loadset::Json::CodePoint(text.substr(at, length)))
               ? 0
               : length;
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
