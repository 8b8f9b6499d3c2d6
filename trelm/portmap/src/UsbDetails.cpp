/*
 * Reads USB descriptor details for a tty from sysfs. Of follows the tty's device link and climbs
 * to the nearest folder that holds idVendor, reads the IDs, strings, serial and latency timer
 * there, and finds the /dev/serial/by-id alias. OfPath starts from a device path instead of a
 * name, and NodesWithSerial runs Of over every tty to find those with a given serial.
 */
#include "portmap/UsbDetails.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace trelm::portmap {

namespace {

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Trailing carriage returns and spaces are dropped. A missing file gives an empty line.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    // On failure the result is empty, so callers can test for it.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* stream = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(stream);
    }
    // Sorting makes the by-id lookup and the serial search return results in a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

UsbDetails::UsbDetails(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {}

std::optional<UsbDetails::Details> UsbDetails::Of(const std::string& deviceName) const {
    // The tty's "device" link leads to the USB interface; the USB device with
    // its descriptors is the nearest folder above that has an idVendor file.
    std::string dir = RealPath(m_sysfsRoot + "/class/tty/" + deviceName + "/device");
    const std::string top = RealPath(m_sysfsRoot);
    // Climbs one path component at a time and stops at the sysfs root, so the search never leaves
    // the sysfs tree. An unresolvable device link starts dir out empty.
    while (!dir.empty() && dir.size() > top.size() && !IsFile(dir + "/idVendor")) {
        dir = dir.substr(0, dir.rfind('/'));
    }
    // Either no idVendor file was found below the root, or the tty has no device link.
    if (dir.empty() || dir.size() <= top.size()) {
        return std::nullopt;
    }
    Details details;
    details.vendorId = ReadLine(dir + "/idVendor");
    details.productId = ReadLine(dir + "/idProduct");
    details.manufacturer = ReadLine(dir + "/manufacturer");
    details.product = ReadLine(dir + "/product");
    details.serial = ReadLine(dir + "/serial");
    details.byId = ByIdName(deviceName);
    const std::string latency =
        ReadLine(m_sysfsRoot + "/class/tty/" + deviceName + "/device/latency_timer");
    // Only digits and at most five of them, so stoi cannot throw or overflow. latency_timer is
    // read under the tty's device link, not in the USB device folder.
    if (!latency.empty() && latency.find_first_not_of("0123456789") == std::string::npos &&
        latency.size() < 6) {
        details.latencyTimerMs = std::stoi(latency);
    }
    return details;
}

std::optional<UsbDetails::Details> UsbDetails::OfPath(const std::string& path) const {
    // Resolving links such as a by-id alias yields the node, whose last component is the tty name
    // Of expects.
    const std::string node = RealPath(path);
    if (node.empty()) {
        return std::nullopt;
    }
    return Of(node.substr(node.rfind('/') + 1));
}

std::string UsbDetails::LatencyAdvice(const std::string& deviceName) {
    return "set it to 1 ms with: echo 1 | sudo tee /sys/bus/usb-serial/devices/" + deviceName +
           "/latency_timer (until it is plugged in again), or for good with the udev rule the "
           "packages install (60-trelm-usb-serial-latency.rules)";
}

std::string UsbDetails::ByIdName(const std::string& deviceName) const {
    const std::string folder = m_devRoot + "/serial/by-id";
    const std::string node = RealPath(m_devRoot + "/" + deviceName);
    if (node.empty()) {
        return {};
    }
    for (const std::string& name : Entries(folder)) {
        // The first alias in sorted order that resolves to the same node wins.
        if (RealPath(folder + "/" + name) == node) {
            return folder + "/" + name;
        }
    }
    return {};
}

std::vector<std::string> UsbDetails::NodesWithSerial(const std::string& serial) const {
    std::vector<std::string> nodes;
    for (const std::string& name : Entries(m_sysfsRoot + "/class/tty")) {
        const auto details = Of(name);
        // An empty serial matches nothing, not even devices that report no serial.
        if (details && !serial.empty() && details->serial == serial) {
            nodes.push_back(m_devRoot + "/" + name);
        }
    }
    return nodes;
}

} // namespace trelm::portmap
