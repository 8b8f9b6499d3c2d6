// The read-back check of a copy to the device: the device file is copied
// back and compared with the bytes that were sent. The library copies to a
// path only, so the caller copies the device file to CopyPath(), a file in
// a private scratch folder (see ScratchFolder) that is removed with this
// object; nothing is written where the user's files are.
#pragma once

#include "loadset/ScratchFolder.h"

#include <string>

namespace trelm::loadset {

class ReadBack {
public:
    // Makes the scratch folder; `tool`: the program's name (see ScratchFolder).
    explicit ReadBack(const std::string& tool);

    // False when the scratch folder could not be made; Error() says why.
    bool Ok() const { return m_folder.Ok(); }
    const std::string& Error() const { return m_folder.Error(); }

    // Where the caller has the library copy the device file to.
    const std::string& CopyPath() const { return m_copyPath; }
    // The bytes of that copy; false when it cannot be read.
    bool Take(std::string& data) const;

    // "" when equal; otherwise where the two first differ, in words.
    static std::string Difference(const std::string& expected, const std::string& actual);

    // A file read whole; false when it cannot be read.
    static bool ReadLocal(const std::string& path, std::string& data);

private:
    ScratchFolder m_folder;
    std::string m_copyPath;
};

} // namespace trelm::loadset
