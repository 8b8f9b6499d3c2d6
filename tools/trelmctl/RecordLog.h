// --record FILE: one JSON object per file and device saying what went into
// which device: when, from which host and user, over which port and USB
// adapter, the device's information values, the file with the SHA-256 of the
// bytes sent, the outcome, the read-back check and the duration.
//
// Several devices (worker processes) and several runs append to one file.
// Each object is one line written with a single write() on a descriptor
// opened with O_APPEND, so objects never mix, and a killed tool loses at most
// the object it had not written yet; the file is synced to storage at the
// end of each device. "-" writes the objects to standard output.
#pragma once

#include "portmap/UsbDetails.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace trelmctl {

class RecordLog {
public:
    // The device the records of this process are about.
    struct Device {
        unsigned port = 0; // 0 while not known (the port search has not found one)
        std::string path;
        std::optional<trelm::portmap::UsbDetails::Details> usb;
        std::optional<uint32_t> info1;
        std::optional<uint32_t> info2;
    };

    // One file on one device.
    struct Entry {
        std::string file;       // as the user named it
        std::string deviceName; // the name on the device
        std::optional<uint64_t> size;
        std::string sha256;  // of the bytes sent; empty when nothing was sent
        std::string outcome; // copied, replaced, unchanged, deleted, left, failed, not-tried
        uint32_t result = 0; // 0, or the result code of the failure
        std::string message; // the failure in words
        std::string verify;  // passed, failed, error; empty when not checked
        std::chrono::steady_clock::duration duration{};
    };

    explicit RecordLog(std::string command) : m_command(std::move(command)) {}
    ~RecordLog();
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;

    // Opens `path` for appending, creating it if needed ("-": standard
    // output). False with `error` when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    bool Active() const { return m_fd >= 0; }

    // The port's path and USB adapter, for the records that follow.
    void SetPort(unsigned port);
    void SetDeviceInfo(uint32_t info1, uint32_t info2);

    // Appends the entry as one line. False with `error` when the write failed.
    bool Write(const Entry& entry, std::string& error);
    // Makes what was written durable (the end of one device). False with
    // `error` when the file system refused.
    bool Sync(std::string& error);

    // The entry's verify field for the result of a read-back check: passed,
    // failed (the bytes differ) or error (the read-back itself failed).
    static std::string VerifyOutcome(uint32_t result);
    // Makes `entry` the record of a file that was not tried because the run
    // ended with `result` first.
    static void NotTried(Entry& entry, uint32_t result);

    // "2024-05-01T12:34:56.789Z": the current time in UTC.
    static std::string UtcNow();

private:
    // The object of an entry, without its line end.
    std::string Text(const Entry& entry) const;

    std::string m_command;
    std::string m_path;
    int m_fd = -1;
    bool m_ownFd = false;
    Device m_device;
};

} // namespace trelmctl
