// The record of what went into which device: one JSON object per file and
// device, saying when, from which host and user, over which port and USB
// adapter, the device's information values, the file with the SHA-256 of
// the bytes sent, the outcome, the read-back check and the duration, and the
// tags the station gives its records (station, lot, operator). trelmctl's
// --record and the desktop program write the same objects.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelm::loadset {

class Record {
public:
    // "recordVersion": the version of this object's layout.
    static constexpr int kVersion = 1;

    // NAME=VALUE pairs, written as the object "tags" in this order.
    using Tags = std::vector<std::pair<std::string, std::string>>;

    // The USB serial adapter behind a port.
    struct UsbAdapter {
        std::string vendorId;
        std::string productId;
        std::string manufacturer;
        std::string product;
        std::string serial;
    };

    // Who records, and the device the records are about.
    struct Device {
        std::string command;     // "put", "sync", or the program's own word for its work
        std::string toolVersion; // the recording program's version
        Tags tags;
        unsigned port = 0; // the COM number; 0 while not known
        std::string path;  // the port's device path
        std::optional<UsbAdapter> usb;
        std::optional<uint32_t> info1; // the device's information values
        std::optional<uint32_t> info2;
    };

    // One file on that device.
    struct Entry {
        std::string file;       // as the user named it
        std::string deviceName; // the name on the device
        std::optional<uint64_t> size;
        std::string sha256;     // of the bytes sent; empty when nothing was sent
        std::string outcome;    // copied, replaced, unchanged, deleted, left, failed, not-tried
        uint32_t result = 0;    // 0, or the result code of the failure
        std::string resultName; // the name of `result` ("TRELM_OK")
        std::string message;    // the failure in words
        std::string verify;     // passed, failed, error; empty when not checked
        std::chrono::steady_clock::duration duration{};
    };

    // The object of `entry` on `device`, one line of JSON text without its
    // line end. `time`: when the outcome was known (UtcNow()).
    static std::string Line(const Device& device, const Entry& entry,
                            const std::string& time = UtcNow());

    // Makes `entry` the record of a file that was not tried because the run
    // ended with `result` (named `resultName`) first.
    static void NotTried(Entry& entry, uint32_t result, const std::string& resultName);

    // "2024-05-01T12:34:56.789Z": the current time in UTC.
    static std::string UtcNow();
};

} // namespace trelm::loadset
