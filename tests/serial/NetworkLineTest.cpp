// A COM port on the network, against a server of the test's own that
// records what the library sends: the RFC 2217 line settings and purges as
// the server sees them, and what a server that floods the line costs.
#include "ScopedEnv.h"
#include "SerialPort.h"
#include "TcpTestServer.h"
#include "TempDir.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using trelm::SerialPort;
using trelm::test::ScopedEnv;
using trelm::test::TcpTestServer;
using trelm::test::TempDir;

namespace {

constexpr uint8_t IAC = 255, SB = 250, SE = 240, COM_PORT = 44;

// The values of every COM-PORT-OPTION subnegotiation with `command` in what
// the server received, 0xFF undoubled.
std::vector<std::vector<uint8_t>> ComPortCommands(const std::vector<uint8_t>& bytes,
                                                  uint8_t command) {
    std::vector<std::vector<uint8_t>> found;
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] != IAC || bytes[i + 1] != SB || bytes[i + 2] != COM_PORT ||
            bytes[i + 3] != command) {
            continue;
        }
        std::vector<uint8_t> value;
        std::size_t at = i + 4;
        while (at + 1 < bytes.size() && !(bytes[at] == IAC && bytes[at + 1] == SE)) {
            value.push_back(bytes[at]);
            at += bytes[at] == IAC ? 2 : 1;
        }
        found.push_back(value);
        i = at;
    }
    return found;
}

// The port map with COM3 at `url`.
class NetworkPort {
public:
    explicit NetworkPort(const std::string& url) {
        ::chmod(m_dir.Path().c_str(), 0700);
        const auto entry = m_dir.WriteFile("com3", url + "\n");
        ::chmod(entry.c_str(), 0600);
    }
    std::string Folder() const { return m_dir.Path().string(); }

private:
    TempDir m_dir;
};

// Waits until the server has received `count` bytes or a second has passed.
std::vector<uint8_t> ReceivedAtLeast(const TcpTestServer& server, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::vector<uint8_t> received = server.Received();
    while (received.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        received = server.Received();
    }
    return received;
}

struct SpeedCase {
    const char* mode;
    std::vector<uint8_t> speed; // SET-BAUDRATE's four bytes, most significant first
    uint8_t dataSize;
    uint8_t parity; // RFC 2217: 1 none, 2 odd, 3 even
    uint8_t stopSize;
};

// The server learns the line settings of the mode string: the speed as four
// bytes in network order, then data size, parity and stop bits.
TEST(NetworkLineRfc2217, TheServerSeesTheSettingsOfTheModeString) {
    const SpeedCase rows[] = {
        {"baud=9600 parity=N data=8 stop=1", {0x00, 0x00, 0x25, 0x80}, 8, 1, 1},
        {"baud=115200 parity=E data=7 stop=2", {0x00, 0x01, 0xC2, 0x00}, 7, 3, 2},
        {"4000000,o,8,1", {0x00, 0x3D, 0x09, 0x00}, 8, 2, 1},
    };
    for (const SpeedCase& row : rows) {
        SCOPED_TRACE(row.mode);
        TcpTestServer server(TcpTestServer::Behaviour::RecordComPort);
        const NetworkPort map(server.TelnetUrl());
        const ScopedEnv ports("TRELM_PORTS", map.Folder());
        SerialPort port;
        ASSERT_TRUE(port.Open(3, row.mode));
        const std::vector<uint8_t> received = ReceivedAtLeast(server, 60);
        const auto speeds = ComPortCommands(received, 1);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_EQ(speeds[0], row.speed);
        EXPECT_EQ(ComPortCommands(received, 2),
                  (std::vector<std::vector<uint8_t>>{{row.dataSize}}));
        EXPECT_EQ(ComPortCommands(received, 3), (std::vector<std::vector<uint8_t>>{{row.parity}}));
        EXPECT_EQ(ComPortCommands(received, 4),
                  (std::vector<std::vector<uint8_t>>{{row.stopSize}}));
    }
}

// A purge asks the server to drop what it received from the device (value
// 1), never its buffer towards the device, where the next request is.
TEST(NetworkLineRfc2217, APurgeDropsTheServersReceiveBufferOnly) {
    TcpTestServer server(TcpTestServer::Behaviour::RecordComPort);
    const NetworkPort map(server.TelnetUrl());
    const ScopedEnv ports("TRELM_PORTS", map.Folder());
    SerialPort port;
    ASSERT_TRUE(port.Open(3, "baud=9600 parity=N data=8 stop=1"));
    ASSERT_TRUE(port.Purge());
    ASSERT_TRUE(port.Purge());
    const std::vector<uint8_t> received = ReceivedAtLeast(server, 80);
    EXPECT_EQ(ComPortCommands(received, 12), (std::vector<std::vector<uint8_t>>{{1}, {1}}));
}

struct FloodCase {
    const char* label;
    TcpTestServer::Behaviour behaviour;
    bool telnet;
};

// A server that sends without end: the line hands out no more than a few
// replies' worth after a purge, and its reads fail at once (long before
// their time-out) until the next purge, which starts afresh.
TEST(NetworkLineFlood, ReadsFailOnceMoreCameThanAnyReplyHolds) {
    const FloodCase rows[] = {
        {"raw, random bytes", TcpTestServer::Behaviour::FloodRandom, false},
        {"raw, 0xFF", TcpTestServer::Behaviour::FloodFF, false},
        {"Telnet, 0xFF", TcpTestServer::Behaviour::FloodFF, true},
        {"Telnet, option requests", TcpTestServer::Behaviour::TelnetToggles, true},
    };
    for (const FloodCase& row : rows) {
        SCOPED_TRACE(row.label);
        TcpTestServer server(row.behaviour);
        const NetworkPort map(row.telnet ? server.TelnetUrl() : server.RawUrl());
        const ScopedEnv ports("TRELM_PORTS", map.Folder());
        SerialPort port;
        ASSERT_TRUE(port.Open(3, "baud=9600 parity=N data=8 stop=1"));
        // Time-outs far beyond the test's patience: a read that ends, ends
        // by the line's own verdict.
        ASSERT_TRUE(port.SetTimeouts(0, 0, 60000, 0, 60000));
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(port.Purge());
            std::size_t handedOut = 0;
            uint8_t piece[64] = {};
            uint32_t got = 0;
            while (port.Read(piece, sizeof piece, got) && handedOut < 100000) {
                handedOut += got;
            }
            EXPECT_LE(handedOut, 1024u) << "never more than a few replies' worth";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

} // namespace
