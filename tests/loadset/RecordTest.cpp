// The record line: every field in its place, unknown values as null, the
// tags, and device names that are not UTF-8.
#include "loadset/Record.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trelm::loadset::Record;

// Fixed UTC time text that Line takes as given; the first test expects it back unchanged under
// "time".
constexpr const char* kTime = "2024-05-02T08:14:03.512Z";

Record::Device Station() {
    Record::Device device;
    device.command = "sync";
    device.toolVersion = "1.2.3";
    device.tags = {{"station", "bench-3"}, {"lot", "L42"}, {"operator", "anna"}};
    device.port = 34;
    device.path = "/dev/ttyUSB1";
    device.usb = Record::UsbAdapter{"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
    device.info1 = 2;
    device.info2 = 1;
    return device;
}

// A successful copy; result is left at its default, which the line shows as 0 with ok true. The
// digest is 64 characters, the length of a SHA-256 hex digest.
Record::Entry Copied() {
    Record::Entry entry;
    entry.file = "load/config.ini";
    entry.deviceName = "config.ini";
    entry.size = 812;
    entry.sha256 = std::string(64, 'f');
    entry.outcome = "copied";
    entry.resultName = "TRELM_OK";
    entry.verify = "passed";
    entry.duration = std::chrono::milliseconds(930);
    return entry;
}

// Collects the keys in the order the parser met them; ordered_json keeps document order, while
// plain nlohmann::json would sort them and hide a wrong field order.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(Record, HasEveryFieldInItsOrder) {
    const std::string line = Record::Line(Station(), Copied(), kTime);
    // A record must fit on one line, so any newline in the output fails the test.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto object = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(Keys(object), (std::vector<std::string>{"type",
                                                      "port",
                                                      "time",
                                                      "host",
                                                      "user",
                                                      "command",
                                                      "portName",
                                                      "path",
                                                      "usbVendorId",
                                                      "usbProductId",
                                                      "usbManufacturer",
                                                      "usbProduct",
                                                      "usbSerial",
                                                      "info1",
                                                      "info2",
                                                      "file",
                                                      "deviceName",
                                                      "size",
                                                      "sha256",
                                                      "outcome",
                                                      "ok",
                                                      "result",
                                                      "resultName",
                                                      "verify",
                                                      "durationMs",
                                                      "message",
                                                      "recordVersion",
                                                      "toolVersion",
                                                      "tags"}));
    EXPECT_EQ(object["type"], "record");
    EXPECT_EQ(object["port"], 34);
    EXPECT_EQ(object["time"], kTime);
    EXPECT_EQ(object["portName"], "COM34");
    EXPECT_EQ(object["usbSerial"], "A50285BI");
    EXPECT_EQ(object["info1"], 2);
    EXPECT_EQ(object["size"], 812);
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["result"], 0);
    EXPECT_EQ(object["durationMs"], 930);
    // An entry without a message still has the key, with null as its value.
    EXPECT_TRUE(object["message"].is_null());
    EXPECT_EQ(object["recordVersion"], 1);
    EXPECT_EQ(object["toolVersion"], "1.2.3");
    // Comparing the dumped text checks the tag values and their order at once.
    EXPECT_EQ(object["tags"].dump(), R"({"station":"bench-3","lot":"L42","operator":"anna"})");
}

// A default device and a sparse entry: each optional field becomes null rather than being left
// out, the port becomes 0, and no tags gives {} rather than null.
TEST(Record, UnknownValuesAreNullAndNoTagsAnEmptyObject) {
    Record::Device device;
    device.command = "put";
    Record::Entry entry;
    entry.file = "a.cfg";
    entry.outcome = "failed";
    entry.result = 14;
    entry.resultName = "TRELM_ERROR_PC_FILE_IO_FAILED";
    entry.message = "cannot read a.cfg";
    const auto object = nlohmann::ordered_json::parse(Record::Line(device, entry, kTime));
    for (const char* key :
         {"portName", "path", "usbVendorId", "usbProductId", "usbManufacturer", "usbProduct",
          "usbSerial", "info1", "info2", "deviceName", "size", "sha256", "verify"}) {
        EXPECT_TRUE(object[key].is_null()) << key;
    }
    EXPECT_EQ(object["port"], 0);
    // ok is false here, with outcome "failed" and result 14.
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["message"], "cannot read a.cfg");
    EXPECT_TRUE(object["tags"].is_object());
    EXPECT_TRUE(object["tags"].empty());
}

TEST(Record, NamesThatAreNoUtf8AreWrittenAsLatin1AndTagsAsTheyAre) {
    Record::Device device = Station();
    device.tags = {{"operator", "J\xC3\xBCrgen \"J\""}};
    Record::Entry entry = Copied();
    entry.file = "load/caf\xE9";
    entry.deviceName = "caf\xE9\x7F";
    const std::string line = Record::Line(device, entry, kTime);
    EXPECT_NE(line.find(R"("deviceName":"caf\u00e9\u007f")"), std::string::npos) << line;
    EXPECT_NE(line.find("\"tags\":{\"operator\":\"J\xC3\xBCrgen \\\"J\\\"\"}"), std::string::npos)
        << line;
    const auto object = nlohmann::ordered_json::parse(line);
    // The lone byte 0xE9 of the file name parses back as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(object["file"], "load/caf\xC3\xA9");
}

TEST(Record, AFileNeverTriedSaysWhy) {
    Record::Entry entry = Copied();
    entry.sha256.clear();
    Record::NotTried(entry, 6, "TRELM_ERROR_COMM_FAILED");
    EXPECT_EQ(entry.outcome, "not-tried");
    EXPECT_EQ(entry.result, 6u);
    EXPECT_EQ(entry.message,
              "not tried: the run ended before this file (TRELM_ERROR_COMM_FAILED, code 6)");
    const auto object = nlohmann::ordered_json::parse(Record::Line(Station(), entry, kTime));
    EXPECT_EQ(object["resultName"], "TRELM_ERROR_COMM_FAILED");
    EXPECT_EQ(object["ok"], false);
}

} // namespace
