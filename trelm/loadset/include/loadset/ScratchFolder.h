// A private folder for bytes that pass through a file on their way to or
// from the library (which copies paths only): on the memory file system
// (/dev/shm, else the temporary folder), mode 0700, never among the user's
// files, and removed with everything made in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace trelm::loadset {

class ScratchFolder {
public:
    // Makes the folder; the program's name `tool` and `purpose` become part
    // of its name (".trelmctl-verify-HOST-PID-RANDOM"). Folders of the same
    // tool and purpose that killed runs left there are removed first (see
    // Leftovers).
    ScratchFolder(const std::string& tool, const std::string& purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // False when the folder could not be made; Error() says why.
    bool Ok() const { return !m_path.empty(); }
    const std::string& Error() const { return m_error; }

    // The path of `name` inside the folder; a file made there is removed
    // with the folder.
    std::string PathOf(const std::string& name);

private:
    std::string m_path;
    std::string m_error;
    std::vector<std::string> m_files;
};

} // namespace trelm::loadset
