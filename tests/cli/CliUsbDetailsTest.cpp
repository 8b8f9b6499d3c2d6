// What sysfs tells about USB serial adapters, read from a made-up sysfs and
// /dev tree, and --port given as a device path, end to end.
#include "CliFleetTest.h"

#include "portmap/UsbDetails.h"

namespace {

// Each test gets a fresh temporary root holding a made-up sys and dev tree, and UsbDetails is
// pointed at its sys and dev folders rather than the machine's own.
class UsbDetailsTest : public ::testing::Test {
protected:
    // Two adapters: ttyUSB0 with a by-id link, and ttyUSB1 with serial "B7" and no link. Also
    // ttyS0, whose device link ends at a platform folder with no idVendor above it; the tests
    // expect no details for that case.
    void SetUp() override {
        AddAdapter("1-1", "ttyUSB0", "A50285BI", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        AddAdapter("1-2", "ttyUSB1", "B7", "");
        // A legacy serial port: hardware, but no USB device above it.
        Make(root.Path() / "sys/devices/platform/serial8250/tty/ttyS0");
        std::filesystem::create_directories(root.Path() / "sys/class/tty/ttyS0");
        // The relative target climbs three levels from sys/class/tty/ttyS0 to the temporary sys
        // folder, so the link resolves inside the made-up tree and not in the real /sys.
        std::filesystem::create_directory_symlink("../../../devices/platform/serial8250",
                                                  root.Path() / "sys/class/tty/ttyS0/device");
        Write(root.Path() / "dev/ttyS0", "");
    }

    // Builds a USB device folder with its identity files, an interface folder "<usbPort>:1.0"
    // holding the tty, a class link pointing at that interface, and an empty /dev node. An empty
    // byId makes no by-id link. Reusing a tty name throws, because create_directory_symlink fails
    // when the link already exists.
    void AddAdapter(const std::string& usbPort, const std::string& tty, const std::string& serial,
                    const std::string& byId) {
        const auto device = root.Path() / "sys/devices/pci0000:00/usb1" / usbPort;
        // The trailing newlines copy the look of sysfs attribute files; the tests expect the
        // values without them.
        Write(device / "idVendor", "0403\n");
        Write(device / "idProduct", "6001\n");
        Write(device / "manufacturer", "FTDI\n");
        Write(device / "product", "FT232R USB UART\n");
        Write(device / "serial", serial + "\n");
        // The class link targets the interface folder, so the identity files sit in that target's
        // parent folder.
        Make(device / (usbPort + ":1.0") / tty);
        std::filesystem::create_directories(root.Path() / "sys/class/tty" / tty);
        std::filesystem::create_directory_symlink("../../../devices/pci0000:00/usb1/" + usbPort +
                                                      "/" + usbPort + ":1.0",
                                                  root.Path() / "sys/class/tty" / tty / "device");
        Write(root.Path() / "dev" / tty, "");
        if (!byId.empty()) {
            std::filesystem::create_directories(root.Path() / "dev/serial/by-id");
            // "../../" from dev/serial/by-id reaches dev, so the link resolves to dev/<tty>.
            std::filesystem::create_symlink("../../" + tty,
                                            root.Path() / "dev/serial/by-id" / byId);
        }
    }

    static void Make(const std::filesystem::path& dir) { std::filesystem::create_directories(dir); }
    static void Write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(path) << text;
    }

    // Built anew on each call, so a test that adds an adapter midway (as
    // FindsTheNodeOfASerialNumber does) asks a fresh object.
    trelm::portmap::UsbDetails Details() const {
        return trelm::portmap::UsbDetails((root.Path() / "sys").string(),
                                          (root.Path() / "dev").string());
    }

    trelm::test::TempDir root;
};

TEST_F(UsbDetailsTest, ReadsTheAdapterAboveTheTty) {
    const auto details = Details().Of("ttyUSB0");
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->vendorId, "0403");
    EXPECT_EQ(details->productId, "6001");
    EXPECT_EQ(details->manufacturer, "FTDI");
    EXPECT_EQ(details->product, "FT232R USB UART");
    EXPECT_EQ(details->serial, "A50285BI");
    // byId is the link's own path under dev/serial/by-id, not the tty it resolves to.
    EXPECT_EQ(
        details->byId,
        (root.Path() / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
    EXPECT_EQ(Details().Of("ttyUSB1")->byId, "") << "no by-id link";
    // ttyS0 has a class entry but no USB ancestor; ttyUSB7 has no class entry at all. Both give
    // nullopt.
    EXPECT_FALSE(Details().Of("ttyS0").has_value()) << "not a USB device";
    EXPECT_FALSE(Details().Of("ttyUSB7").has_value()) << "no such tty";
}

TEST_F(UsbDetailsTest, FindsTheNodeOfASerialNumber) {
    EXPECT_EQ(Details().NodesWithSerial("A50285BI"),
              (std::vector<std::string>{(root.Path() / "dev/ttyUSB0").string()}));
    // Matching is on the whole serial: a prefix of "A50285BI" finds nothing, and so does the empty
    // string.
    EXPECT_TRUE(Details().NodesWithSerial("A5028").empty()) << "whole serial numbers only";
    EXPECT_TRUE(Details().NodesWithSerial("").empty());
    // A second adapter repeats ttyUSB1's serial "B7", so both nodes come back instead of one being
    // picked.
    AddAdapter("1-3", "ttyUSB2", "B7", "");
    EXPECT_EQ(Details().NodesWithSerial("B7").size(), 2u) << "an ambiguity is reported";
}

} // namespace

using CliPortPathTest = CliFleetTest;

// Emulator 5's pty path is in the port map, so the JSON info line reports port 5 and not a new
// number.
TEST_F(CliPortPathTest, ADevicePathInThePortMapKeepsItsNumber) {
    PutOn(5, "five.txt", "5");
    const auto result = Run({"--json", "--port", extra.at(5)->server.slavePath(), "info"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto infos = OfType(JsonLines(result), "info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].value("port").toInt(), 5);

    // A path (emulator 6) and a number (5) mixed in one --port list count as two devices.
    const auto list = Run({"--port", extra.at(6)->server.slavePath() + ",5", "ls"});
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_NE(list.out.find("COM5: five.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("ls: 2 devices, 2 succeeded"), std::string::npos) << list.out;
}

// TRELM_PORTS is unset, so the pty paths are in no map. TMPDIR points at scratch, so after each
// run the private map's removal can be checked. The loop runs once with one path and once with
// two.
TEST_F(CliPortPathTest, ADevicePathOutsideThePortMapGetsAPrivateOne) {
    PutDeviceFile("four.txt", "4");
    trelm::test::TempDir scratch;
    for (const bool many : {false, true}) {
        cli::test::CliRunner runner;
        Prepare(runner);
        runner.SetEnv("TRELM_PORTS", std::nullopt); // the fixed table knows no pty
        runner.SetEnv("TMPDIR", scratch.Path().string());
        std::string ports = server.slavePath();
        if (many) {
            ports += "," + extra.at(5)->server.slavePath();
        }
        const auto result = runner.Run({"--port", ports, "ls"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out.find("four.txt"), std::string::npos) << result.out;
        EXPECT_TRUE(std::filesystem::is_empty(scratch.Path())) << "the private map is removed";
    }
}
