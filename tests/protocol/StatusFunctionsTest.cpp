// The session and the status functions of the C API, with the library's
// ports replaced by scripted in-memory ones.
#include "DeviceProtocol.h"
#include "ScriptedDevice.h"
#include "ScriptedPort.h"
#include "Session.h"
#include "Timing.h"
#include "trelm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace trelm;
namespace fs = std::filesystem;

namespace {

// The mode GetComPortSettings reports when Init got a null or empty mode; it is 32 characters
// long, so a caller's buffer needs 33 bytes to take it with its terminator.
const std::string kDefaultMode = "baud=9600 parity=N data=8 stop=1";

// Reply payloads of a device with some files open: status byte, then the value.
std::map<uint16_t, Bytes> StatisticsReplies() {
    // Each request code maps to the whole reply payload after its status byte. The values in the
    // five statistics replies read lowest byte first, as the statistics test expects: {0x45, 0x23,
    // 0x01, 0x00} gives 0x12345 and {0x10, 0x01} gives 0x110. The wake-up reply is not read as a
    // status: GetConnectedDeviceInfo delivers its two bytes as 7 and 0xA5, and the extended error
    // stays at (27, 0) afterwards.
    return {
        {GET_NUMBER_OF_OPEN_NV_FILES, {0x00, 0x03, 0x00}},
        {GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE, {0x00, 0x45, 0x23, 0x01, 0x00}},
        {NV_FILE_GET_SPACE_IN_USE, {0x00, 0x0C, 0x0B, 0x0A, 0x00}},
        {GET_MAX_NUMBER_OF_OPEN_NV_FILES, {0x00, 0x10, 0x01}},
        {NV_FILE_GET_ALLOCATED_NV_FILE_SPACE, {0x00, 0x00, 0x00, 0x10, 0x00}},
        {WAKE_UP_DUT, {0x07, 0xA5}},
    };
}

// The session behind the C API is shared by the whole process and reached only through
// Session::Guarded. Every test therefore starts and ends by releasing it, and each port the
// library creates is a ScriptedPort over this fixture's own device.
class ProtocolSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Shrinks the library's waits, such as the pause between wake-up attempts, to a thousandth
        // so the tests run quickly; TearDown puts back the real scale.
        timing::SetScale(0.001);
        // A TRELM_PORTS inherited from the shell would change which ports Init(0) and the scan
        // see, so only UsePorts may set it.
        unsetenv("TRELM_PORTS");
        // The factory captures `this`, so TearDown must clear it before the fixture is destroyed.
        Session::SetPortFactory([this] { return std::make_unique<ScriptedPort>(device); });
        // Drops any session an earlier test left behind, since it outlives the fixture.
        ReleaseSession();
    }

    void TearDown() override {
        // Released first, while the factory still points at this fixture's device, and only then
        // is the factory cleared.
        ReleaseSession();
        Session::SetPortFactory({});
        unsetenv("TRELM_PORTS");
        // portDir is empty unless UsePorts ran.
        if (!portDir.empty()) {
            fs::remove_all(portDir);
        }
        timing::SetScale(1.0);
    }

    // Guarded runs the lambda on the shared session and hands back the lambda's result.
    static void ReleaseSession() {
        Session::Guarded([](Session& s) {
            s.Release();
            return TRELM_Result{TRELM_OK};
        });
    }

    static bool HasSession() {
        bool has = false;
        Session::Guarded([&](Session& s) {
            // Either half counts, so the failure tests also catch a session left half built.
            has = s.port != nullptr || s.protocol != nullptr;
            return TRELM_Result{TRELM_OK};
        });
        return has;
    }

    // A port map directory holding "comN" entries for the given numbers.
    void UsePorts(std::initializer_list<int> numbers) {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/trelm-protocol-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        portDir = pattern;
        for (const int n : numbers) {
            // An entry the port map takes for a port without opening it (an
            // address on the network); the scripted port stands in for the
            // line, so nothing connects there.
            std::ofstream(portDir / ("com" + std::to_string(n))) << "socket://127.0.0.1:9\n";
        }
        // Overwrites any earlier value, so the map the library builds is this folder.
        setenv("TRELM_PORTS", portDir.c_str(), 1);
    }

    // A device that answers the wake-up request only on port `answeringPort`.
    void DeviceOnPort(uint8_t answeringPort) {
        // The responder is asked once for each request; an empty reply leaves the request
        // unanswered, which is how the other ports stay silent.
        device.SetResponder([this, answeringPort](const Bytes& request) -> Bytes {
            if (device.CurrentPort() != answeringPort) {
                return {};
            }
            // Builds a fresh Answering responder for each request; it only looks the request up in
            // the map, so it keeps no state between calls.
            return ScriptedDevice::Answering(StatisticsReplies())(request);
        });
    }

    // The 0xDEAD presets show whether the call wrote both outputs. The pair is (device error, link
    // status).
    std::pair<uint32_t, uint32_t> ExtendedError() {
        TRELM_DeviceError deviceError = 0xDEAD;
        uint32_t linkStatus = 0xDEAD;
        EXPECT_EQ(TRELM_GetExtendedErrorCode(&deviceError, &linkStatus), TRELM_OK);
        return {deviceError, linkStatus};
    }

    ScriptedDevice device;
    fs::path portDir;
};

TEST_F(ProtocolSession, InitWithAPortNumberOpensWithoutTalkingToTheDevice) {
    // A null mode and an empty mode both select kDefaultMode. The second Init replaces the first
    // session, so port 3 is opened twice.
    for (const char* mode : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(TRELM_Init(3, mode), TRELM_OK);
        uint32_t port = 0;
        char text[64] = {};
        uint32_t length = sizeof text;
        ASSERT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_OK);
        EXPECT_EQ(port, 3u);
        EXPECT_EQ(std::string(text), kDefaultMode);
    }
    // Init with an explicit port number only opens the port and sends no request.
    EXPECT_TRUE(device.Writes().empty());
    EXPECT_EQ(device.OpenedPorts(), (std::vector<uint8_t>{3, 3}));
    // The protocol object applied its default time-outs to the new port.
    const Timeouts t = device.AppliedTimeouts().back();
    EXPECT_EQ(t.interval, 1000u);
    EXPECT_EQ(t.readConstant, 20000u);
    EXPECT_EQ(t.writeConstant, 20000u);
}

TEST_F(ProtocolSession, InitWithPort256FailsAndEndsAnEarlierSession) {
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    ASSERT_TRUE(HasSession());

    // The failing Init ends the session from the first Init before it rejects the number, and port
    // 256 is never opened, so port 3 is the only one opened.
    EXPECT_EQ(TRELM_Init(256, nullptr), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_FALSE(HasSession());
    uint32_t port = 0;
    char text[64] = {};
    uint32_t length = sizeof text;
    EXPECT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_EQ(device.OpenedPorts(), std::vector<uint8_t>{3});
}

TEST_F(ProtocolSession, InitOnAPortThatWillNotOpenLeavesNoSession) {
    // The scripted port fails to open for number 7, so Init has nothing to keep.
    device.RefusePort(7);
    EXPECT_EQ(TRELM_Init(7, nullptr), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_FALSE(HasSession());
}

TEST_F(ProtocolSession, InitDropsTheListingCacheOfTheEarlierSession) {
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    // Fills the listing cache by hand, as a file listing would, so the next Init can be seen to
    // clear all three fields.
    Session::Guarded([](Session& s) {
        s.listEntries = std::make_unique<TRELM_FILE_INFO[]>(2);
        s.listCount = 2;
        s.listIndex = 1;
        return TRELM_Result{TRELM_OK};
    });
    ASSERT_EQ(TRELM_Init(4, nullptr), TRELM_OK);
    Session::Guarded([](Session& s) {
        EXPECT_EQ(s.listEntries, nullptr);
        EXPECT_EQ(s.listCount, 0u);
        EXPECT_EQ(s.listIndex, 0u);
        return TRELM_Result{TRELM_OK};
    });
}

// A throwing factory and one that returns null are both reported as out of memory, and both end
// the session that existed before.
TEST_F(ProtocolSession, PortFactoryFailuresBecomeOutOfMemory) {
    struct Row {
        const char* name;
        Session::PortFactory factory;
    };
    const Row rows[] = {
        {"throws", []() -> std::unique_ptr<SerialPort> { throw std::bad_alloc(); }},
        {"returns null", [] { return std::unique_ptr<SerialPort>(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row first builds a working session so the failed Init can be seen to end it.
        ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK); // through the scripted factory
        Session::SetPortFactory(row.factory);
        EXPECT_EQ(TRELM_Init(3, nullptr), TRELM_ERROR_OUT_OF_MEMORY);
        EXPECT_FALSE(HasSession());
        // Restores the scripted factory for the next row and for TearDown.
        Session::SetPortFactory([this] { return std::make_unique<ScriptedPort>(device); });
    }
}

TEST_F(ProtocolSession, SearchWithNoPortsFindsNothingToOpen) {
    UsePorts({});
    // Port 0 means search. With an empty map nothing opens, which gives COMPORT_NOT_OPENED; a port
    // that opens but stays silent gives COMM_FAILED instead, as
    // SearchReportsPortsThatOpenedButStayedSilent shows.
    EXPECT_EQ(TRELM_Init(0, nullptr), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_FALSE(HasSession());
    EXPECT_TRUE(device.OpenedPorts().empty());
}

TEST_F(ProtocolSession, SearchOpensTheFirstPortWithADevice) {
    UsePorts({2, 5, 9});
    DeviceOnPort(5);
    ASSERT_EQ(TRELM_Init(0, ""), TRELM_OK);

    uint32_t port = 0;
    char text[64] = {};
    uint32_t length = sizeof text;
    ASSERT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_OK);
    EXPECT_EQ(port, 5u);
    // Port 2 was probed and left, port 5 answered, port 9 was never tried;
    // then the session opened port 5.
    EXPECT_EQ(device.OpenedPorts(), (std::vector<uint8_t>{2, 5, 5}));
    // Port 2 stayed silent through three wake-up attempts.
    const std::vector<uint16_t> wakeUps(4, WAKE_UP_DUT);
    EXPECT_EQ(device.WrittenCodes(), wakeUps);
}

TEST_F(ProtocolSession, SearchUsesProbeAndInformationTimeouts) {
    UsePorts({4});
    DeviceOnPort(4);
    uint32_t port = 0;
    // The scan takes a mode (null here) and an output port that must be 0 on entry; it returns the
    // first port that answered.
    ASSERT_EQ(TRELM_ScanComPortsForDevice(nullptr, &port), TRELM_OK);
    EXPECT_EQ(port, 4u);

    std::vector<uint32_t> readConstants;
    for (const Timeouts& t : device.AppliedTimeouts()) {
        readConstants.push_back(t.readConstant);
    }
    // Protocol default on attach, probe set, information set, probe set restored.
    EXPECT_EQ(readConstants, (std::vector<uint32_t>{20000, 2000, 1000, 2000}));
    // The probe set waits 200 ms between bytes, and the information set allows 1000 ms for a
    // write.
    EXPECT_EQ(device.AppliedTimeouts()[1].interval, 200u);
    EXPECT_EQ(device.AppliedTimeouts()[2].writeConstant, 1000u);
}

TEST_F(ProtocolSession, SearchReportsPortsThatOpenedButStayedSilent) {
    UsePorts({1, 2});
    device.RefusePort(2);
    // Port 1 opens but never answers and port 2 refuses to open, so the result is a communication
    // failure rather than "not opened". Only ports that opened are recorded.
    EXPECT_EQ(TRELM_Init(0, nullptr), TRELM_ERROR_COMM_FAILED);
    EXPECT_FALSE(HasSession());
    EXPECT_EQ(device.OpenedPorts(), std::vector<uint8_t>{1});
}

TEST_F(ProtocolSession, SearchRejectsAPortNumberThatIsNotZero) {
    UsePorts({1});
    DeviceOnPort(1);
    // A non-zero port on entry is rejected and left as it was, a null port is rejected too, and
    // neither opens a port.
    uint32_t port = 4;
    EXPECT_EQ(TRELM_ScanComPortsForDevice(nullptr, &port), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(port, 4u);
    EXPECT_EQ(TRELM_ScanComPortsForDevice(nullptr, nullptr), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_TRUE(device.OpenedPorts().empty());
}

TEST_F(ProtocolSession, SearchGivesTheSessionItsOwnPortBack) {
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    UsePorts({6});
    DeviceOnPort(6);
    uint32_t found = 0;
    // The scan works on a port of its own and leaves the session alone: afterwards the session is
    // still on port 3 with the default mode, not the scan's 19200 mode.
    ASSERT_EQ(TRELM_ScanComPortsForDevice("baud=19200 parity=N data=8 stop=1", &found), TRELM_OK);
    EXPECT_EQ(found, 6u);

    uint32_t port = 0;
    char text[64] = {};
    uint32_t length = sizeof text;
    ASSERT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_OK);
    EXPECT_EQ(port, 3u);
    EXPECT_EQ(std::string(text), kDefaultMode);
}

TEST_F(ProtocolSession, ComPortSettingsNeedRoomForTheTerminator) {
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    struct Row {
        uint32_t length;
        TRELM_Result result;
        uint32_t lengthAfter;
    };
    // Rows are (declared length, result, length afterwards), and a result of 0 is TRELM_OK. The
    // 32-character mode plus its terminator needs 33 bytes: 0 and 32 fail with the length
    // unchanged, while 33 and 128 succeed and set the length to 33.
    const Row rows[] = {{0, 4, 0}, {32, 4, 32}, {33, 0, 33}, {128, 0, 33}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        uint32_t port = 0;
        // One byte more than declared, all 'x', so that a write on failure or one past `length`
        // would show.
        std::vector<char> text(row.length + 1, 'x');
        uint32_t length = row.length;
        EXPECT_EQ(TRELM_GetComPortSettings(&port, text.data(), &length), row.result);
        EXPECT_EQ(length, row.lengthAfter);
        if (row.result == TRELM_OK) {
            EXPECT_EQ(port, 3u);
            EXPECT_EQ(std::string(text.data()), kDefaultMode);
        } else {
            EXPECT_EQ(port, 0u);
            EXPECT_EQ(text[0], 'x');
        }
    }
}

// With no session open, each null pointer is still reported as BAD_PARAMETERS; only valid pointers
// reach the "not opened" check.
TEST_F(ProtocolSession, ComPortSettingsRejectNullPointersBeforeLookingAtThePort) {
    uint32_t port = 0;
    char text[64];
    uint32_t length = sizeof text;
    EXPECT_EQ(TRELM_GetComPortSettings(nullptr, text, &length), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetComPortSettings(&port, nullptr, &length), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetComPortSettings(&port, text, nullptr), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_ERROR_COMPORT_NOT_OPENED);
}

TEST_F(ProtocolSession, DeviceInfoDeliversTheWakeUpValues) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(TRELM_GetConnectedDeviceInfo(&first, &second), TRELM_OK);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 0xA5u);
    // Exactly one request went out, because the device answered the first wake-up attempt.
    EXPECT_EQ(device.Writes(), std::vector<Bytes>{(Bytes{0x00, 0x00, 0x01, 0x01, 0x02, 0x00})});
    // The information time-outs were used and the protocol default put back.
    const auto& applied = device.AppliedTimeouts();
    ASSERT_GE(applied.size(), 2u);
    // The next-to-last set is the information time-outs used for the request; the last one
    // restores the protocol's 20000 ms read constant.
    EXPECT_EQ(applied[applied.size() - 2].readConstant, 1000u);
    EXPECT_EQ(applied.back().readConstant, 20000u);
    // After a call that reads no status byte, the extended error is (27, 0), the same pair
    // GetComPortSettings leaves in ExtendedErrorCodeDescribesTheLastCall.
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 0u));
}

TEST_F(ProtocolSession, DeviceInfoFromASilentDeviceIsACommunicationFailure) {
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&first, &second), TRELM_ERROR_COMM_FAILED);
    // Three unanswered attempts, then the call gives up.
    EXPECT_EQ(device.WrittenCodes(), std::vector<uint16_t>(3, WAKE_UP_DUT));
    // The link status of a failed wake-up is not recorded.
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 0u));
}

TEST_F(ProtocolSession, DeviceInfoPausesOneSecondBetweenAttempts) {
    timing::SetScale(0.2); // one second becomes 200 ms
    uint32_t first = 0;
    uint32_t second = 0;

    // No session: one pause before the last attempt.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&first, &second), TRELM_ERROR_COMPORT_NOT_OPENED);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // With 200 ms per pause, 195 ms allows a little timer slack, and staying under 390 ms rules
    // out a second pause.
    EXPECT_GE(elapsed, std::chrono::milliseconds(195));
    EXPECT_LT(elapsed, std::chrono::milliseconds(390)); // not two pauses

    // A session with a silent device: a pause after each of the first two attempts.
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&first, &second), TRELM_ERROR_COMM_FAILED);
    elapsed = std::chrono::steady_clock::now() - start;
    // Two pauses of 200 ms make 400 ms, less 5 ms of slack.
    EXPECT_GE(elapsed, std::chrono::milliseconds(395));
}

TEST_F(ProtocolSession, DeviceInfoRejectsNullPointers) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    uint32_t value = 0;
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(nullptr, &value), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&value, nullptr), TRELM_ERROR_BAD_PARAMETERS);
    // Both pointers are checked before any request is sent.
    EXPECT_TRUE(device.Writes().empty());
}

TEST_F(ProtocolSession, StatisticsDeliverFiveValuesInTheirFields) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    TRELM_STATISTICS stats{};
    // StructSize must equal TRELM_STATISTICS_SIZE on entry; a successful call sets it to 0.
    stats.StructSize = TRELM_STATISTICS_SIZE;
    ASSERT_EQ(TRELM_GetStatistics(&stats), TRELM_OK);
    EXPECT_EQ(stats.StructSize, 0u);
    EXPECT_EQ(stats.OpenFiles, 3u);
    EXPECT_EQ(stats.MaxOpenFiles, 0x110u);
    EXPECT_EQ(stats.TotalAllocatedBufferSize, 0x12345u);
    EXPECT_EQ(stats.SpaceInUse, 0xA0B0Cu);
    EXPECT_EQ(stats.AllocatedFileSpace, 0x100000u);
    // Five requests in this fixed order, each filling one field of the record.
    EXPECT_EQ(
        device.WrittenCodes(),
        (std::vector<uint16_t>{GET_NUMBER_OF_OPEN_NV_FILES, GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE,
                               NV_FILE_GET_SPACE_IN_USE, GET_MAX_NUMBER_OF_OPEN_NV_FILES,
                               NV_FILE_GET_ALLOCATED_NV_FILE_SPACE}));
    // A status byte was read: the extended error says "no error".
    EXPECT_EQ(ExtendedError(), std::make_pair(0u, 0u));
}

TEST_F(ProtocolSession, StatisticsRefusedByTheDevice) {
    // The device refuses every request. The first exchange fails, so only one write goes out, and
    // every field is zeroed, StructSize included, with extended error (27, 4).
    device.SetResponder([](const Bytes&) { return ScriptedDevice::Nak(); });
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    // The 9s show which fields the call overwrote.
    TRELM_STATISTICS stats{TRELM_STATISTICS_SIZE, 9, 9, 9, 9, 9};
    EXPECT_EQ(TRELM_GetStatistics(&stats), TRELM_ERROR_DEVICE_UNKNOWN_CMD);
    EXPECT_EQ(stats.StructSize, 0u);
    EXPECT_EQ(stats.OpenFiles, 0u);
    EXPECT_EQ(stats.MaxOpenFiles, 0u);
    EXPECT_EQ(stats.TotalAllocatedBufferSize, 0u);
    EXPECT_EQ(stats.SpaceInUse, 0u);
    EXPECT_EQ(stats.AllocatedFileSpace, 0u);
    EXPECT_EQ(device.Writes().size(), 1u);
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 4u));
}

TEST_F(ProtocolSession, StatisticsStopAtADeviceErrorAndDeliverWhatCameBefore) {
    auto replies = StatisticsReplies();
    // Only the third request's status changes, so the call stops after three writes. The two
    // values read before it are delivered, the rest are zeroed, and the extended error holds that
    // status with a link status of 0.
    replies[NV_FILE_GET_SPACE_IN_USE] = {TRELM_DEVICE_ERROR_READ_ERROR, 0x0C, 0x0B, 0x0A, 0x00};
    device.SetResponder(ScriptedDevice::Answering(replies));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    TRELM_STATISTICS stats{TRELM_STATISTICS_SIZE, 9, 9, 9, 9, 9};
    EXPECT_EQ(TRELM_GetStatistics(&stats), TRELM_ERROR_DEVICE_ERROR);
    EXPECT_EQ(stats.OpenFiles, 3u);
    EXPECT_EQ(stats.TotalAllocatedBufferSize, 0x12345u);
    EXPECT_EQ(stats.SpaceInUse, 0u);
    EXPECT_EQ(stats.MaxOpenFiles, 0u);
    EXPECT_EQ(stats.AllocatedFileSpace, 0u);
    EXPECT_EQ(device.Writes().size(), 3u);
    EXPECT_EQ(ExtendedError(), std::make_pair(uint32_t{TRELM_DEVICE_ERROR_READ_ERROR}, 0u));
}

TEST_F(ProtocolSession, StatisticsCheckTheRecordSizeAfterTheExchanges) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    // A wrong StructSize (20) is only noticed after all five exchanges, and the record is then
    // left untouched.
    TRELM_STATISTICS stats{20, 9, 9, 9, 9, 9};
    EXPECT_EQ(TRELM_GetStatistics(&stats), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(device.Writes().size(), 5u);
    EXPECT_EQ(stats.StructSize, 20u);
    EXPECT_EQ(stats.OpenFiles, 9u);
    EXPECT_EQ(stats.AllocatedFileSpace, 9u);
}

TEST_F(ProtocolSession, StatisticsWithoutSessionOrRecord) {
    TRELM_STATISTICS stats{TRELM_STATISTICS_SIZE, 9, 9, 9, 9, 9};
    // A null record is rejected before the session is checked. Without a session the record keeps
    // its StructSize.
    EXPECT_EQ(TRELM_GetStatistics(nullptr), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetStatistics(&stats), TRELM_ERROR_COMPORT_NOT_OPENED);
    EXPECT_EQ(stats.StructSize, TRELM_STATISTICS_SIZE);
}

TEST_F(ProtocolSession, ExtendedErrorCodeNeedsBothPointers) {
    TRELM_DeviceError deviceError = 0;
    uint32_t linkStatus = 0;
    // Each null pointer is rejected on its own.
    EXPECT_EQ(TRELM_GetExtendedErrorCode(nullptr, &linkStatus), TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TRELM_GetExtendedErrorCode(&deviceError, nullptr), TRELM_ERROR_BAD_PARAMETERS);
}

TEST_F(ProtocolSession, ExtendedErrorCodeDescribesTheLastCall) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    TRELM_STATISTICS stats{TRELM_STATISTICS_SIZE, 0, 0, 0, 0, 0};
    ASSERT_EQ(TRELM_GetStatistics(&stats), TRELM_OK);
    EXPECT_EQ(ExtendedError(), std::make_pair(0u, 0u));

    // A later successful call that reads no status byte resets the values.
    uint32_t port = 0;
    char text[64];
    uint32_t length = sizeof text;
    ASSERT_EQ(TRELM_GetComPortSettings(&port, text, &length), TRELM_OK);
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 0u));
    // Asking does not reset them.
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 0u));
}

// The shared rules the file functions build on.
TEST_F(ProtocolSession, SharedRulesForFailedAndMalformedReplies) {
    struct Row {
        const char* name;
        Bytes answer;
        TRELM_Result result;
        std::pair<uint32_t, uint32_t> extended;
    };
    const Row rows[] = {
        {"status reply without status byte",
         ScriptedDevice::Concat({ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1324, {})}),
         TRELM_ERROR_UNEXPECTED_DATA,
         {27, 3}},
        {"success with a byte too many",
         ScriptedDevice::Concat(
             {ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1324, {0x00, 0x00})}),
         TRELM_ERROR_UNEXPECTED_DATA,
         {27, 3}},
        {"refusal with bytes after its status",
         ScriptedDevice::Concat(
             {ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1324, {0x10, 0x01, 0x02})}),
         TRELM_ERROR_DEVICE_ERROR,
         {16, 0}},
        {"wrong reply code",
         ScriptedDevice::Concat({ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1326, {0x00})}),
         TRELM_ERROR_UNEXPECTED_DATA,
         {27, 3}},
        {"device error",
         ScriptedDevice::Concat({ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1324, {0x10})}),
         TRELM_ERROR_DEVICE_ERROR,
         {16, 0}},
    };
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The queued bytes are the device's answer to the next exchange.
        device.QueueAnswer(row.answer);
        const TRELM_Result result = Session::Guarded([](Session& s) {
            // Cleared so each row's extended error comes from its own exchange, not from the row
            // before.
            s.ResetExtendedError();
            return s.CheckStatusReply(s.protocol->DeleteNvFile("a.txt"));
        });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(ExtendedError(), row.extended);
    }
}

TEST_F(ProtocolSession, RejectedArgumentsAreNotReportedAsSuccess) {
    device.SetResponder(ScriptedDevice::Answering(StatisticsReplies()));
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(TRELM_GetConnectedDeviceInfo(&first, &second), TRELM_OK); // link status now OK

    // The 13-character name is rejected before anything is sent: the only write is the earlier
    // wake-up, and the link status stays 0.
    const TRELM_Result result = Session::Guarded([](Session& s) {
        s.ResetExtendedError();
        return s.CheckStatusReply(s.protocol->GetNvFileHandle("thirteen.char"));
    });
    EXPECT_EQ(result, TRELM_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(device.Writes().size(), 1u);
    EXPECT_EQ(ExtendedError(), std::make_pair(27u, 0u));
}

TEST_F(ProtocolSession, CallsFromTwoThreadsNeverOverlap) {
    // Each statistics call is five exchanges; with the call lock held the
    // writes of one call are never interleaved with another thread's.
    std::vector<std::thread::id> writers;
    // `writers` has no lock of its own. The responder runs inside the library's calls, so only the
    // call lock keeps the two threads' pushes apart.
    device.SetResponder([&writers](const Bytes& request) {
        writers.push_back(std::this_thread::get_id());
        // The pause widens the window in which the other thread could slip in a write.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return ScriptedDevice::Answering(StatisticsReplies())(request);
    });
    ASSERT_EQ(TRELM_Init(3, nullptr), TRELM_OK);

    constexpr int kCalls = 20;
    auto worker = [] {
        for (int i = 0; i < kCalls; ++i) {
            TRELM_STATISTICS stats{TRELM_STATISTICS_SIZE, 0, 0, 0, 0, 0};
            EXPECT_EQ(TRELM_GetStatistics(&stats), TRELM_OK);
            EXPECT_EQ(stats.OpenFiles, 3u);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();

    // 2 threads × 20 calls × 5 exchanges = 200 writes.
    ASSERT_EQ(writers.size(), static_cast<std::size_t>(2 * kCalls * 5));
    // Each run of five consecutive writes must come from one thread, meaning one whole statistics
    // call.
    for (std::size_t call = 0; call < writers.size(); call += 5) {
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(writers[call + i], writers[call]) << "call starting at write " << call;
        }
    }
}

} // namespace
