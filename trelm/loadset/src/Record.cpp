/*
 * Builds one record line per file: a JSON object describing host, user, device, its USB adapter,
 * the file and the outcome of sending it, written by Json::Write. Empty strings and absent
 * optionals become null. NotTried fills an entry for a file the run never reached, and UtcNow
 * gives the time in ISO 8601 form with milliseconds.
 */
#include "loadset/Record.h"

#include "loadset/Json.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace trelm::loadset {

namespace {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = "";
    if (::gethostname(name, sizeof name) != 0) {
        return {};
    }
    // gethostname may leave a truncated name unterminated, so the last byte is forced to zero.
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

// A string, or null when it is empty.
nlohmann::ordered_json OrNull(const std::string& value) {
    return value.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(value);
}

template <typename T> nlohmann::ordered_json OrNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

} // namespace

std::string Record::UtcNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[64];
    // Milliseconds are truncated from nanoseconds: 123999999 ns gives .123.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

void Record::NotTried(Entry& entry, uint32_t result, const std::string& resultName) {
    entry.outcome = "not-tried";
    entry.result = result;
    entry.resultName = resultName;
    entry.message = "not tried: the run ended before this file (" + resultName + ", code " +
                    std::to_string(result) + ")";
}

std::string Record::Line(const Device& device, const Entry& entry, const std::string& time) {
    // Host and user are looked up once per process and reused for every line.
    static const std::string host = HostName();
    static const std::string user = UserName();
    const std::optional<UsbAdapter>& usb = device.usb;
    nlohmann::ordered_json tags = nlohmann::ordered_json::object();
    for (const auto& [name, value] : device.tags) {
        tags[name] = value;
    }
    // ordered_json keeps insertion order, so the keys appear in the order assigned below.
    nlohmann::ordered_json line;
    line["type"] = "record";
    line["port"] = device.port;
    line["time"] = time;
    line["host"] = OrNull(host);
    line["user"] = user;
    line["command"] = device.command;
    line["portName"] =
        OrNull(device.port == 0 ? std::string() : "COM" + std::to_string(device.port));
    line["path"] = OrNull(device.path);
    line["usbVendorId"] = OrNull(usb ? usb->vendorId : std::string());
    line["usbProductId"] = OrNull(usb ? usb->productId : std::string());
    line["usbManufacturer"] = OrNull(usb ? usb->manufacturer : std::string());
    line["usbProduct"] = OrNull(usb ? usb->product : std::string());
    line["usbSerial"] = OrNull(usb ? usb->serial : std::string());
    line["info1"] = OrNull(device.info1);
    line["info2"] = OrNull(device.info2);
    line["file"] = entry.file;
    line["deviceName"] = OrNull(entry.deviceName);
    line["size"] = OrNull(entry.size);
    line["sha256"] = OrNull(entry.sha256);
    line["outcome"] = entry.outcome;
    // Derived from the result alone: true only for result 0, whatever the outcome text says.
    line["ok"] = entry.result == 0;
    line["result"] = entry.result;
    line["resultName"] = entry.resultName;
    line["verify"] = OrNull(entry.verify);
    line["durationMs"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.duration).count();
    line["message"] = OrNull(entry.message);
    line["recordVersion"] = kVersion;
    line["toolVersion"] = device.toolVersion;
    line["tags"] = std::move(tags);
    return Json::Write(line);
}

} // namespace trelm::loadset
