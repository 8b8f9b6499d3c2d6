// The bytes of a local file as they go to the device. The library copies a
// path, so the file is read once here and its bytes are written, under the
// same name and with the same modification time, into a scratch folder; the
// copy to the device is made from there. What the read-back check compares
// and what the record hashes is then exactly what the device was sent, even
// when the local file changes meanwhile.
#pragma once

#include "loadset/ScratchFolder.h"

#include <memory>
#include <string>
#include <utility>

namespace trelm::loadset {

class SentFile {
public:
    // `tool`: the program's name, for its scratch folder (see ScratchFolder).
    explicit SentFile(std::string tool) : m_tool(std::move(tool)) {}

    enum class Outcome {
        Staged,        // the bytes were read and staged
        LeftToLibrary, // no regular file of at most 65535 bytes: the library judges the path
        Failed,        // read or staged wrongly; Take's `error` says why
    };

    Outcome Take(const std::string& path, std::string& error);

    // The staged copy, to hand to the library instead of the file itself.
    const std::string& SendPath() const { return m_sendPath; }
    bool Staged() const { return m_staged; }
    const std::string& Bytes() const { return m_bytes; }
    // The SHA-256 of the bytes, in hexadecimal; empty when nothing was staged.
    const std::string& Sha256Hex() const { return m_sha256; }

private:
    std::string m_tool;
    std::unique_ptr<ScratchFolder> m_folder;
    std::string m_sendPath;
    std::string m_bytes;
    std::string m_sha256;
    bool m_staged = false;
};

} // namespace trelm::loadset
