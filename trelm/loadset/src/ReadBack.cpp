/*
 * Keeps a scratch folder for a file read back from a device: the constructor fixes its "copy"
 * path, Take loads that file, and Difference describes where the copied and read-back bytes first
 * part.
 */
#include "loadset/ReadBack.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace trelm::loadset {

ReadBack::ReadBack(const std::string& tool) : m_folder(tool, "verify") {
    if (m_folder.Ok()) {
        m_copyPath = m_folder.PathOf("copy");
    }
}

bool ReadBack::Take(std::string& data) const {
    // False when the scratch folder could not be made, as the copy path then stays empty.
    return !m_copyPath.empty() && ReadLocal(m_copyPath, data);
}

bool ReadBack::ReadLocal(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string ReadBack::Difference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    if (at == expected.size() && at == actual.size()) {
        return {};
    }
    std::string text = std::to_string(actual.size()) + " bytes read back for " +
                       std::to_string(expected.size()) + " copied, the first difference at byte " +
                       std::to_string(at);
    // Byte values are shown only when both strings reach `at`; 10 bytes read back for 12 copied,
    // equal so far, give the sizes and offset 10 without values.
    if (at < expected.size() && at < actual.size()) {
        char bytes[48];
        std::snprintf(bytes, sizeof bytes, " (0x%02X instead of 0x%02X)",
                      static_cast<unsigned char>(actual[at]),
                      static_cast<unsigned char>(expected[at]));
        text += bytes;
    }
    return text;
}

} // namespace trelm::loadset
