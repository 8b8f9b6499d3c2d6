// A port map of one's own: a private TRELM_PORTS folder (mode 0700, in the
// temporary folder) with a single entry, COM 1, that leads to a device or a
// port on the network. The library opens ports by COM number only; a port
// named by its device path or address is reached through such a map. The
// folder is removed with the object.
#pragma once

#include <string>

namespace trelm::portmap {

class PrivatePortMap {
public:
    // The COM number of the one entry.
    static constexpr unsigned kNumber = 1;

    PrivatePortMap() = default;
    ~PrivatePortMap();
    PrivatePortMap(const PrivatePortMap&) = delete;
    PrivatePortMap& operator=(const PrivatePortMap&) = delete;

    // Makes the folder (once) and points its entry at the device node
    // `device` (a link), replacing what it pointed at before. False with
    // `error` in words.
    bool LeadTo(const std::string& device, std::string& error);
    // The same for a port on the network: the entry is a file holding
    // `address`.
    bool LeadToAddress(const std::string& address, std::string& error);

    // The folder, for TRELM_PORTS; empty before the first entry.
    const std::string& Folder() const { return m_folder; }

private:
    bool MakeFolder(std::string& error);
    std::string EntryPath() const;

    std::string m_folder;
};

} // namespace trelm::portmap
