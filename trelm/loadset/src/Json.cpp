/*
 * Turns an ordered_json value into compact JSON text, with members in insertion order and no
 * whitespace. Write hands the value to the recursive Append, which sends every key and string
 * through Quote; numbers, booleans and null keep nlohmann's own dump. Quote escapes quotes,
 * backslashes, control bytes and bytes that start no valid UTF-8 sequence. Through
 * Utf8SequenceLength, CodePoint and IsDisplayControl it also escapes valid characters that change
 * how text is displayed, so a record line stays one readable line.
 */
#include "loadset/Json.h"

#include <cstdint>
#include <cstdio>

namespace trelm::loadset {

namespace {

void AppendEscape(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u00";
    out += kDigits[(value >> 4) & 0x0F];
    out += kDigits[value & 0x0F];
}

void Append(std::string& out, const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += Json::Quote(key);
            out += ':';
            Append(out, item);
        }
        out += '}';
        break;
    }
    case nlohmann::ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const nlohmann::ordered_json& item : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            Append(out, item);
        }
        out += ']';
        break;
    }
    case nlohmann::ordered_json::value_t::string:
        out += Json::Quote(value.get_ref<const std::string&>());
        break;
    default:
        // Numbers, booleans and null hold no text of their own.
        out += value.dump();
        break;
    }
}

} // namespace

std::string Json::Write(const nlohmann::ordered_json& value) {
    std::string out;
    Append(out, value);
    return out;
}

// Returns the length, 2 to 4, of a well-formed multibyte sequence at `at`, else 0. Leads 0xC0,
// 0xC1, 0xF5 and above, and lone continuation bytes give 0 at once; E2 80 AE decodes to 0x202E
// with length 3.
std::size_t Json::Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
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
    // A sequence cut off by the end of the text counts as invalid.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // The lead range already excludes two-byte overlongs; this catches three- and four-byte ones,
    // surrogates, and F4 leads that reach past 0x10FFFF.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

// Expects a non-empty sequence that Utf8SequenceLength accepted; the lead's mask follows from the
// length.
char32_t Json::CodePoint(std::string_view sequence) {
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

// C1 controls, bidirectional embeddings, overrides and isolates, and the directional marks.
bool Json::IsDisplayControl(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

std::string Json::Quote(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
            const std::string_view character = text.substr(i, length);
            if (const char32_t code = CodePoint(character); IsDisplayControl(code)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
                out += escape;
            } else {
                out.append(character);
            }
            i += length;
            continue;
        } else {
            AppendEscape(out, c);
        }
        ++i;
    }
    return out + "\"";
}

} // namespace trelm::loadset
