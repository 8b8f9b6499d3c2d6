/*
 * Reads a file back from the device into a scratch folder and compares it with the bytes that were
 * copied. Read copies through the library with a progress callback that cancels once Ctrl-C was
 * pressed, then loads the local copy whole; Difference turns a mismatch into a sentence naming the
 * sizes and the first differing byte.
 */
#include "ReadBack.h"

#include "CancelSignal.h"
#include "ScratchFolder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <trelm.h>

namespace trelmctl {

namespace {

// A read-back answers "cancel" once Ctrl-C was pressed, like a copy.
int32_t ReadBackProgress(int32_t, int32_t, float) {
    return CancelSignal::Requested() ? 0 : 1;
}

} // namespace

bool ReadBack::ReadLocal(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint32_t ReadBack::Read(const std::string& deviceName, std::string& data, std::string& error) {
    ScratchFolder folder("verify");
    if (!folder.Ok()) {
        error = folder.Error();
        return TRELM_ERROR_PC_FILE_IO_FAILED;
    }
    const std::string path = folder.PathOf("copy");
    const uint32_t result =
        TRELM_CopyFileFromDeviceWithProgress(deviceName.c_str(), path.c_str(), ReadBackProgress);
    // A failed library copy returns its own code and leaves error untouched; only a successful
    // copy that cannot be read locally becomes a PC file I/O failure.
    if (result == TRELM_OK && !ReadLocal(path, data)) {
        error = "cannot read the read-back copy";
        return TRELM_ERROR_PC_FILE_IO_FAILED;
    }
    return result;
}

std::string ReadBack::Difference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    // Equal content gives an empty string, which stands for no difference.
    if (at == expected.size() && at == actual.size()) {
        return {};
    }
    std::string text = std::to_string(actual.size()) + " bytes read back for " +
                       std::to_string(expected.size()) + " copied, the first difference at byte " +
                       std::to_string(at);
    // When one side is a prefix of the other no byte values are shown: 10 bytes copied and 8 read
    // back give "8 bytes read back for 10 copied, the first difference at byte 8".
    if (at < expected.size() && at < actual.size()) {
        char bytes[48];
        std::snprintf(bytes, sizeof bytes, " (0x%02X instead of 0x%02X)",
                      static_cast<unsigned char>(actual[at]),
                      static_cast<unsigned char>(expected[at]));
        text += bytes;
    }
    return text;
}

} // namespace trelmctl
