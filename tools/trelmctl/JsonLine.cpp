/*
 * Builds one JSON object field by field and writes it as a single line. Every typed Add overload
 * ends in the ordered_json overload, which assigns into m_object. A key added twice therefore
 * keeps its first position but takes the last value. Quoting, UTF-8 checks and the final text all
 * come from the load set's Json helpers.
 */
#include "JsonLine.h"

#include "loadset/Json.h"

namespace trelmctl {

JsonLine::JsonLine(std::string_view type) {
    // Set before any other field, so "type" is always the first key of the line; a later
    // Add("type", ...) replaces the value but keeps that position.
    m_object["type"] = std::string(type);
}

std::size_t JsonLine::Utf8SequenceLength(std::string_view text, std::size_t at) {
    return trelm::loadset::Json::Utf8SequenceLength(text, at);
}

std::string JsonLine::Quote(std::string_view text) {
    return trelm::loadset::Json::Quote(text);
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
    return Add(key, nlohmann::ordered_json(std::string(value)));
}

JsonLine& JsonLine::Add(std::string_view key, const std::string& value) {
    return Add(key, std::string_view(value));
}

JsonLine& JsonLine::Add(std::string_view key, const char* value) {
    // A null pointer is written as an empty string, not as JSON null; AddNull gives null.
    return Add(key, std::string_view(value == nullptr ? "" : value));
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
    return Add(key, nlohmann::ordered_json(value));
}

JsonLine& JsonLine::Add(std::string_view key, int64_t value) {
    return Add(key, nlohmann::ordered_json(value));
}

JsonLine& JsonLine::Add(std::string_view key, uint32_t value) {
    // Widening to int64_t keeps every uint32_t value exact, so 4294967295 is written as that
    // non-negative number.
    return Add(key, static_cast<int64_t>(value));
}

JsonLine& JsonLine::Add(std::string_view key, int value) {
    return Add(key, static_cast<int64_t>(value));
}

JsonLine& JsonLine::Add(std::string_view key, nlohmann::ordered_json value) {
    m_object[std::string(key)] = std::move(value);
    return *this;
}

JsonLine& JsonLine::AddNull(std::string_view key) {
    return Add(key, nlohmann::ordered_json());
}

std::string JsonLine::Text() const {
    return trelm::loadset::Json::Write(m_object);
}

void JsonLine::Print(std::FILE* out) const {
    const std::string text = Text();
    std::fprintf(out, "%s\n", text.c_str());
    // Flushing after each line lets a script reading through a pipe see each object as soon as it
    // is printed.
    std::fflush(out);
}

} // namespace trelmctl
