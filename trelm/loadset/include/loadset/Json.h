// JSON text of the record line and of trelmctl's --json output. Values are
// built as nlohmann::ordered_json objects (fields keep the order in which
// they were added) and written as one line.
//
// Strings are written by this project's own rule, because they are often
// device names, which are plain bytes: valid UTF-8 passes as it is but for
// the display controls (IsDisplayControl), which are \u escapes as control
// characters and DEL are, and every byte that is not part of valid UTF-8 is
// taken as the Latin-1 character of that value ("\u00e9"). Numbers,
// true, false and null are nlohmann's.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trelm::loadset {

class Json {
public:
    // `value` as one line of JSON text, without a line end.
    static std::string Write(const nlohmann::ordered_json& value);

    // `text` as a JSON string literal, quotes included.
    static std::string Quote(std::string_view text);

    // Length of the valid UTF-8 sequence starting at `at`, or 0 when the
    // bytes there are not one (overlong forms and surrogates included).
    static std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
    // The code point of one valid UTF-8 sequence.
    static char32_t CodePoint(std::string_view sequence);
    // Characters a terminal acts on or that reorder what is shown around
    // them: the C1 controls (U+0080 to U+009F) and the bidirectional
    // controls (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C).
    // Strings carry them as \u escapes; printed names escape them too.
    static bool IsDisplayControl(char32_t code);
};

} // namespace trelm::loadset
