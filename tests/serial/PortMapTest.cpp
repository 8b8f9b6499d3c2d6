// The port map all parts of the system share: what a COM port number names,
// which entries are ports, and which TRELM_PORTS values cannot be a map.
#include "portmap/PortMap.h"
#include "PtyPair.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "trelm.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using trelm::portmap::PortMap;
using trelm::test::ScopedEnv;
using trelm::test::TempDir;

namespace {

// The first line of a file, with its line end.
std::string ReadFirstLine(const std::filesystem::path& file) {
    // The line end is put back so the line compares directly with an address's Text() plus "\n".
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line + "\n";
}

// The port numbers, in the order List gives them.
std::vector<unsigned> Numbers(const std::vector<PortMap::Port>& ports) {
    std::vector<unsigned> numbers;
    for (const PortMap::Port& port : ports) {
        numbers.push_back(port.number);
    }
    return numbers;
}

struct TableCase {
    const char* label;
    unsigned port;
    const char* path;
};

// Lets gtest name the parameter by its label in failure messages.
void PrintTo(const TableCase& row, std::ostream* os) {
    *os << row.label;
}

class PortMapFixedTable : public testing::TestWithParam<TableCase> {};

TEST_P(PortMapFixedTable, NamesTheDevice) {
    const ScopedEnv noPortDir("TRELM_PORTS", std::nullopt);
    // With TRELM_PORTS unset, the fixed table maps COM1–32 to ttyS0–31, COM33–64 to ttyUSB0–31 and
    // COM65–96 to ttyACM0–31; 0 and 97 or more name nothing. For example, COM33 gives
    // /dev/ttyUSB0.
    EXPECT_EQ(PortMap().PathOf(GetParam().port), GetParam().path);
    // substr(4) drops "/dev", so with another device root COM1 becomes "/tmp/fakedev/ttyS0", while
    // a number with no table entry stays empty.
    EXPECT_EQ(PortMap::FixedTablePath(GetParam().port, "/tmp/fakedev"),
              std::string(GetParam().path).empty()
                  ? ""
                  : "/tmp/fakedev" + std::string(GetParam().path).substr(4));
}

INSTANTIATE_TEST_SUITE_P(
    Serial, PortMapFixedTable,
    testing::Values(TableCase{"Zero", 0, ""}, TableCase{"Com1", 1, "/dev/ttyS0"},
                    TableCase{"Com32", 32, "/dev/ttyS31"}, TableCase{"Com33", 33, "/dev/ttyUSB0"},
                    TableCase{"Com64", 64, "/dev/ttyUSB31"}, TableCase{"Com65", 65, "/dev/ttyACM0"},
                    TableCase{"Com96", 96, "/dev/ttyACM31"}, TableCase{"Com97", 97, ""},
                    TableCase{"Com255", 255, ""}, TableCase{"Com256", 256, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PortMapFolder, IsTheWholeMapInAscendingOrder) {
    TempDir dir;
    trelm::test::PtyPair a;
    trelm::test::PtyPair b;
    a.LinkAs(dir.Path(), 10);
    b.LinkAs(dir.Path(), 2);
    // A network entry holds its address as the first line of the file.
    dir.WriteFile("com1", "socket://127.0.0.1:4000\n");
    // None of these names a COM port number.
    for (const char* name : {"com0", "com256", "comX", "com01", "COM3", "com", "notes"}) {
        // Only lowercase "com" followed by 1 to 255 with no leading zero is a port entry, so each
        // of these is ignored.
        dir.WriteFile(name);
    }
    ::chmod(dir.Path().c_str(), 0700);
    const ScopedEnv portDir("TRELM_PORTS", dir.Path().string());
    // The sysfs and device roots do not exist, so everything the map knows comes from the folder.
    const PortMap map("/nonexistent-sysfs", "/nonexistent-dev");

    EXPECT_EQ(map.source(), PortMap::Source::Folder);
    // Ascending, although the entries were made in the order 10, 2, 1.
    EXPECT_EQ(Numbers(map.List()), (std::vector<unsigned>{1, 2, 10}));
    // PathOf gives the folder path for any number, even one with no entry, while Find reports only
    // existing entries.
    EXPECT_EQ(map.PathOf(5), (dir.Path() / "com5").string());
    EXPECT_FALSE(map.Find(5).has_value()) << "no entry: the fixed table does not apply";
    EXPECT_FALSE(map.Find(0).has_value());
    const auto port2 = map.Find(2);
    ASSERT_TRUE(port2.has_value());
    EXPECT_EQ(port2->kind, PortMap::Kind::SerialDevice);
    EXPECT_EQ(port2->device, b.SlavePath());
    EXPECT_TRUE(port2->searched);
    const auto port1 = map.Find(1);
    ASSERT_TRUE(port1.has_value());
    EXPECT_EQ(port1->kind, PortMap::Kind::NetworkPort);
    EXPECT_EQ(port1->Shown(), "socket://127.0.0.1:4000");
}

TEST(PortMapFolder, EmptyVariableCountsAsUnset) {
    // An empty value falls back to the fixed table, just like an unset one.
    const ScopedEnv portDir("TRELM_PORTS", "");
    EXPECT_EQ(PortMap().source(), PortMap::Source::FixedTable);
    EXPECT_EQ(PortMap().PathOf(1), "/dev/ttyS0");
}

// Fake trees: the fixed table lists nodes that exist, and the search tries
// only those with hardware behind them.
class PortMapHardware : public testing::Test {
protected:
    void SetUp() override {
        Node("ttyS0");
        Sysfs("ttyS0", true, "0\n"); // a legacy port without a UART (type 0)
        Node("ttyS1");
        Sysfs("ttyS1", true, "4\n"); // a real UART (16550A)
        Sysfs("ttyS2", true, "4\n"); // hardware, but no device node
        Node("ttyS3");
        Sysfs("ttyS3", false, "4\n"); // no device link
        Node("ttyUSB0");
        Sysfs("ttyUSB0", true, nullptr);
        Node("ttyUSB1"); // node only
        Node("ttyACM2");
        Sysfs("ttyACM2", true, nullptr);
        Node("ttyAMA0"); // outside the table
        Sysfs("ttyAMA0", true, nullptr);
    }

    void Node(const std::string& name) { devTree.WriteFile(name); }

    // Builds class/tty/<name>, optionally with a "device" link into devices/<name> and a "type"
    // file holding the given text.
    void Sysfs(const std::string& name, bool withDevice, const char* type) {
        const std::filesystem::path dir = sysTree.MakeDir("class/tty/" + name);
        if (withDevice) {
            const auto target = sysTree.MakeDir("devices/" + name);
            std::filesystem::create_directory_symlink(target, dir / "device");
        }
        if (type != nullptr) {
            sysTree.WriteFile("class/tty/" + name + "/type", type);
        }
    }

    // Builds a new map on each call, so changes to the trees, such as the removed type file, are
    // seen by the next map.
    PortMap Map() const { return PortMap(sysTree.Path().string(), devTree.Path().string()); }

    TempDir devTree;
    TempDir sysTree;
};

TEST_F(PortMapHardware, SearchTriesOnlyPortsWithHardware) {
    const ScopedEnv noPortDir("TRELM_PORTS", std::nullopt);
    // ttyS1 = COM2, ttyUSB0 = COM33, ttyACM2 = COM67.
    EXPECT_EQ(Numbers(Map().List()), (std::vector<unsigned>{2, 33, 67}));
    // With true, List gives every table entry that has a node, including ports the search skips;
    // ttyS2 has no node and ttyAMA0 is outside the table.
    EXPECT_EQ(Numbers(Map().List(true)), (std::vector<unsigned>{1, 2, 4, 33, 34, 67}));
    // Without its type file, ttyS1 is no longer searched. USB and ACM ports need no type file.
    std::filesystem::remove(sysTree.Path() / "class/tty/ttyS1/type");
    EXPECT_EQ(Numbers(Map().List()), (std::vector<unsigned>{33, 67}));
}

// A set TRELM_PORTS that cannot be the map names no port at all, not even
// the fixed table's (that would reach the machine's real serial ports), and
// says why; the library opens nothing and searches nothing.
struct UnusableCase {
    const char* label;
    const char* reason;
};

void PrintTo(const UnusableCase& row, std::ostream* os) {
    *os << row.label;
}

class PortMapUnusable : public testing::TestWithParam<UnusableCase> {
protected:
    // Builds the TRELM_PORTS value for the row. Every folder case also gets a usable
    // pseudo-terminal entry com1, so a refusal comes from the folder itself and not from a lack of
    // entries. It returns empty when the row needs root and the test does not have it.
    std::string Value() {
        const std::string label = GetParam().label;
        if (label == "File") {
            return dir.WriteFile("file").string();
        }
        if (label == "MissingPath") {
            return (dir.Path() / "gone").string();
        }
        const auto folder = dir.MakeDir("ports");
        if (label == "SymbolicLink") {
            std::filesystem::create_directory_symlink(folder, dir.Path() / "link");
            return (dir.Path() / "link").string();
        }
        if (label == "GroupWritable") {
            ::chmod(folder.c_str(), 0770);
        } else if (label == "OtherWritable") {
            ::chmod(folder.c_str(), 0703);
        } else if (label == "AnotherUsers") {
            if (::geteuid() != 0) {
                return {};
            }
            // Gives the folder to a different user and group id, which needs root.
            EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            ::chmod(folder.c_str(), 0755);
        }
        // The pairs are kept in the fixture so they stay open until the test ends.
        trelm::test::PtyPair* pty =
            ptys.emplace_back(std::make_unique<trelm::test::PtyPair>()).get();
        pty->LinkAs(folder, 1);
        return folder.string();
    }

    TempDir dir;
    std::vector<std::unique_ptr<trelm::test::PtyPair>> ptys;
};

TEST_P(PortMapUnusable, NamesNoPortAndSaysWhy) {
    const std::string value = Value();
    if (value.empty()) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    const ScopedEnv portDir("TRELM_PORTS", value);
    const PortMap map;
    EXPECT_EQ(map.source(), PortMap::Source::Unusable);
    // The problem text names both the path and the reason.
    EXPECT_NE(map.problem().find(value), std::string::npos) << map.problem();
    EXPECT_NE(map.problem().find(GetParam().reason), std::string::npos) << map.problem();
    EXPECT_TRUE(map.List(true).empty());
    // The first number of each fixed-table range; any of them would reach a real device if the map
    // fell back to the table.
    for (unsigned port : {1u, 33u, 65u}) {
        EXPECT_FALSE(map.Find(port).has_value()) << "COM" << port;
        EXPECT_EQ(map.PathOf(port), "") << "COM" << port;
    }
    // Through the C API: neither a numbered port nor the search opens anything.
    EXPECT_EQ(TRELM_Init(1, ""), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_EQ(TRELM_Init(0, ""), TRELM_ERROR_COMPORT_NOT_OPENED);
    uint32_t port = 99;
    char settings[64] = {};
    uint32_t length = sizeof settings;
    EXPECT_EQ(TRELM_GetComPortSettings(&port, settings, &length), TRELM_ERROR_COMPORT_NOT_OPENED);
}

INSTANTIATE_TEST_SUITE_P(
    Serial, PortMapUnusable,
    testing::Values(UnusableCase{"File", "is not a folder"},
                    UnusableCase{"MissingPath", "does not exist"},
                    UnusableCase{"SymbolicLink", "is a symbolic link"},
                    UnusableCase{"GroupWritable", "is writable by other users (mode 0770)"},
                    UnusableCase{"OtherWritable", "is writable by other users (mode 0703)"},
                    UnusableCase{"AnotherUsers", "belongs to user"}),
    [](const auto& info) { return std::string(info.param.label); });

// What an entry is, judged before anything is opened for reading and
// writing; the library refuses every entry that is no port, and a watch on
// the entry's target sees no open for writing.
struct EntryCase {
    const char* label;
    PortMap::Kind kind;
    const char* problem; // part of the reason, for refused entries
};

void PrintTo(const EntryCase& row, std::ostream* os) {
    *os << row.label;
}

class PortMapEntries : public testing::TestWithParam<EntryCase> {
protected:
    // Makes the entry com3 for this row; returns the file to watch (empty:
    // nothing to watch).
    std::string MakeEntry() {
        const std::string label = GetParam().label;
        const auto entry = dir.Path() / "com3";
        if (label == "PseudoTerminal") {
            pty.LinkAs(dir.Path(), 3);
            return {};
        }
        if (label == "RawTcpAddress" || label == "TelnetAddress" || label == "NoAddress" ||
            label == "WritableAddressFile" || label == "HighestTcpPort" ||
            label == "BeyondTheHighestTcpPort") {
            // The address must be a single valid first line: port 65535 is accepted, 65536 is not,
            // the "more" line after the Telnet address is ignored, and a device path written as
            // text is not an address.
            const std::string text = label == "RawTcpAddress"    ? "socket://localhost:4000\n"
                                     : label == "TelnetAddress"  ? "rfc2217://[::1]:2217\nmore\n"
                                     : label == "HighestTcpPort" ? "socket://127.0.0.1:65535\n"
                                     : label == "BeyondTheHighestTcpPort"
                                         ? "rfc2217://127.0.0.1:65536\n"
                                         : "/dev/ttyUSB0\n";
            // Well-formed content, but a file others can write is refused anyway.
            std::ofstream(entry) << (label == "WritableAddressFile" ? "socket://a:1\n" : text);
            ::chmod(entry.c_str(), label == "WritableAddressFile" ? 0666 : 0600);
            return entry.string();
        }
        if (label == "Fifo") {
            EXPECT_EQ(::mkfifo(entry.c_str(), 0600), 0);
            return entry.string();
        }
        if (label == "Folder") {
            std::filesystem::create_directory(entry);
            return entry.string();
        }
        if (label == "NullDevice") {
            std::filesystem::create_symlink("/dev/null", entry);
            // The link's target is watched, since that is what would be opened.
            return "/dev/null";
        }
        if (label == "ControllingTerminal") {
            std::filesystem::create_symlink("/dev/tty", entry);
            return {};
        }
        if (label == "DanglingLink") {
            std::filesystem::create_symlink(dir.Path() / "nowhere", entry);
            return {};
        }
        return {};
    }

    // Only a folder no one else can write to is used as the map.
    void SetUp() override { ::chmod(dir.Path().c_str(), 0700); }

    TempDir dir;
    trelm::test::PtyPair pty;
};

TEST_P(PortMapEntries, AreJudgedBeforeTheyAreOpened) {
    const EntryCase& row = GetParam();
    const std::string watched = MakeEntry();
    const ScopedEnv portDir("TRELM_PORTS", dir.Path().string());
    // Find also returns refused and missing entries, carrying their kind and problem.
    const auto port = PortMap().Find(3);
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->kind, row.kind);
    if (row.problem != nullptr) {
        EXPECT_NE(port->problem.find(row.problem), std::string::npos) << port->problem;
    }
    if (row.kind == PortMap::Kind::NetworkPort) {
        ASSERT_TRUE(port->address.has_value());
        // The parsed address gives back the entry's first line exactly.
        EXPECT_EQ(port->address->Text() + "\n", ReadFirstLine(dir.Path() / "com3"));
    }
    if (row.kind == PortMap::Kind::SerialDevice || row.kind == PortMap::Kind::NetworkPort) {
        return;
    }
    // The library refuses it, and never opens it for writing.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    if (!watched.empty()) {
        ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    }
    EXPECT_EQ(TRELM_Init(3, ""), TRELM_ERROR_COMPORT_NOT_OPENED);
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "opened for writing";
    ::close(watch);
}

INSTANTIATE_TEST_SUITE_P(
    Serial, PortMapEntries,
    testing::Values(
        EntryCase{"PseudoTerminal", PortMap::Kind::SerialDevice, nullptr},
        EntryCase{"RawTcpAddress", PortMap::Kind::NetworkPort, nullptr},
        EntryCase{"TelnetAddress", PortMap::Kind::NetworkPort, nullptr},
        EntryCase{"NoAddress", PortMap::Kind::Refused, "no port address"},
        EntryCase{"HighestTcpPort", PortMap::Kind::NetworkPort, nullptr},
        EntryCase{"BeyondTheHighestTcpPort", PortMap::Kind::Refused, "no port address"},
        EntryCase{"WritableAddressFile", PortMap::Kind::Refused, "writable by other users"},
        EntryCase{"Fifo", PortMap::Kind::Refused, "is a fifo"},
        EntryCase{"Folder", PortMap::Kind::Refused, "is a folder"},
        EntryCase{"NullDevice", PortMap::Kind::Refused, "is not a serial port"},
        EntryCase{"ControllingTerminal", PortMap::Kind::Refused, "is not a serial port"},
        EntryCase{"DanglingLink", PortMap::Kind::Missing, "which does not exist"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
