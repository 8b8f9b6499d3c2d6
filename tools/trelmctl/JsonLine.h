// One JSON object written as one line, for scripts that read the tool's
// output with --json. Fields keep the order in which they were added; the
// text is written by the load set's JSON writer (see loadset/Json.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trelmctl {

class JsonLine {
public:
    // Starts an object whose first field is "type": `type`.
    explicit JsonLine(std::string_view type);

    JsonLine& Add(std::string_view key, std::string_view value);
    JsonLine& Add(std::string_view key, const std::string& value);
    JsonLine& Add(std::string_view key, const char* value);
    JsonLine& Add(std::string_view key, bool value);
    JsonLine& Add(std::string_view key, int64_t value);
    JsonLine& Add(std::string_view key, uint32_t value);
    JsonLine& Add(std::string_view key, int value);
    // Any JSON value: an array, an object.
    JsonLine& Add(std::string_view key, nlohmann::ordered_json value);
    JsonLine& AddNull(std::string_view key);

    const nlohmann::ordered_json& Object() const { return m_object; }

    // The object's text, without a line end.
    std::string Text() const;
    // Writes the object and a line end to `out` and flushes it.
    void Print(std::FILE* out) const;

    // `text` as a JSON string literal. Bytes that are not valid UTF-8 (device
    // names are plain bytes) are taken as Latin-1 characters.
    static std::string Quote(std::string_view text);

    // Length of the valid UTF-8 sequence starting at `at`, or 0 when the
    // bytes there are not one (overlong forms and surrogates included).
    static std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

private:
    nlohmann::ordered_json m_object;
};

} // namespace trelmctl
