#include "RecordLog.h"

#include "FdWriter.h"
#include "JsonLine.h"
#include "Reporter.h"
#include "portmap/PortMap.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <trelm.h>
#include <unistd.h>
#include <vector>

namespace trelmctl {

namespace {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = "";
    if (::gethostname(name, sizeof name) != 0) {
        return {};
    }
    name[HOST_NAME_MAX] = '\0';
    return name;
}

// The name of the effective user; its number when it has none.
std::string UserName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// A string field, or null when it is empty.
void AddOrNull(JsonLine& line, std::string_view key, const std::string& value) {
    if (value.empty()) {
        line.AddRaw(key, "null");
    } else {
        line.Add(key, value);
    }
}

void AddOrNull(JsonLine& line, std::string_view key, const std::optional<uint32_t>& value) {
    if (value) {
        line.Add(key, *value);
    } else {
        line.AddRaw(key, "null");
    }
}

} // namespace

RecordLog::~RecordLog() {
    if (m_ownFd && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RecordLog::Open(const std::string& path, std::string& error) {
    m_path = path;
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        return true;
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_fd < 0) {
        error = "cannot open " + path + " for appending: " + std::strerror(errno);
        return false;
    }
    m_ownFd = true;
    return true;
}

void RecordLog::SetPort(unsigned port) {
    m_device.port = port;
    m_device.path = port == 0 ? std::string() : trelm::portmap::PortMap().PathOf(port);
    m_device.usb =
        m_device.path.empty() ? std::nullopt : trelm::portmap::UsbDetails().OfPath(m_device.path);
}

void RecordLog::SetDeviceInfo(uint32_t info1, uint32_t info2) {
    m_device.info1 = info1;
    m_device.info2 = info2;
}

std::string RecordLog::VerifyOutcome(uint32_t result) {
    return result == TRELM_OK ? "passed" : result == Reporter::kVerifyExit ? "failed" : "error";
}

void RecordLog::NotTried(Entry& entry, uint32_t result) {
    entry.outcome = "not-tried";
    entry.result = result;
    entry.message = std::string("not tried: the run ended before this file (") +
                    Reporter::ResultName(result) + ", code " + std::to_string(result) + ")";
}

std::string RecordLog::UtcNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

std::string RecordLog::Text(const Entry& entry) const {
    static const std::string host = HostName();
    static const std::string user = UserName();
    const std::optional<trelm::portmap::UsbDetails::Details>& usb = m_device.usb;
    JsonLine line("record");
    line.Add("port", m_device.port).Add("time", UtcNow());
    AddOrNull(line, "host", host);
    line.Add("user", user).Add("command", m_command);
    AddOrNull(line, "portName",
              m_device.port == 0 ? std::string() : "COM" + std::to_string(m_device.port));
    AddOrNull(line, "path", m_device.path);
    AddOrNull(line, "usbVendorId", usb ? usb->vendorId : std::string());
    AddOrNull(line, "usbProductId", usb ? usb->productId : std::string());
    AddOrNull(line, "usbManufacturer", usb ? usb->manufacturer : std::string());
    AddOrNull(line, "usbProduct", usb ? usb->product : std::string());
    AddOrNull(line, "usbSerial", usb ? usb->serial : std::string());
    AddOrNull(line, "info1", m_device.info1);
    AddOrNull(line, "info2", m_device.info2);
    line.Add("file", entry.file);
    AddOrNull(line, "deviceName", entry.deviceName);
    if (entry.size) {
        line.Add("size", static_cast<int64_t>(*entry.size));
    } else {
        line.AddRaw("size", "null");
    }
    AddOrNull(line, "sha256", entry.sha256);
    line.Add("outcome", entry.outcome)
        .Add("ok", entry.result == 0)
        .Add("result", entry.result)
        .Add("resultName", Reporter::ResultName(entry.result));
    AddOrNull(line, "verify", entry.verify);
    line.Add("durationMs",
             static_cast<int64_t>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(entry.duration).count()));
    AddOrNull(line, "message", entry.message);
    return line.Text();
}

bool RecordLog::Write(const Entry& entry, std::string& error) {
    if (m_fd < 0) {
        return true;
    }
    if (m_fd == STDOUT_FILENO) {
        // Standard output also carries the tool's own lines through stdio.
        std::fflush(stdout);
    }
    // One write: an object appended by another process never lands inside
    // this one. A write cut short (a full disk) is finished, as the rest
    // still belongs to this object.
    if (!FdWriter::WriteAll(m_fd, Text(entry) + "\n")) {
        error = "--record: writing " + m_path + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RecordLog::Sync(std::string& error) {
    if (!m_ownFd || m_fd < 0) {
        return true;
    }
    if (::fsync(m_fd) != 0) {
        error = "--record: syncing " + m_path + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace trelmctl
