// The request frames of the command methods, byte for byte, and their
// argument checks.
#include "DeviceProtocol.h"
#include "ScriptedDevice.h"
#include "ScriptedPort.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace trelm;

namespace {

// Frame with the checksum computed by the test's own builder.
Bytes Request(uint16_t code, const Bytes& payload) {
    // Frames built here follow the layout that the literal rows spell out: the code with its low
    // byte first, one payload-length byte, the payload, then a 16-bit sum of every earlier byte
    // with its low byte first. For the NoPayload row that gives 0x1D + 0x13 + 0x00 = 0x0030, sent
    // as 0x30 0x00.
    return ScriptedDevice::Frame(code, payload);
}

// Turns a name into its raw characters, with no terminator and no length byte.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Puts a count byte in front of some bytes. Name fields are framed this way: Prefixed(12,
// Text("abcdefgh.txt")) gives 0x0C followed by the twelve characters.
Bytes Prefixed(uint8_t first, const Bytes& rest) {
    Bytes b{first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The payload length of a successful reply to each command (for data
// packets: without data), as the device protocol defines it.
std::size_t ReplyLength(uint16_t code) {
    // Keyed by request code. The reply itself carries that code plus one, and AnswerWithLength
    // adds the one.
    switch (code) {
    case 0x0000:
        return 2; // two device-information values, no status
    case 0x1302:  // read: status, 2 unused, byte count, packet count
    case 0x132F:  // size: status, 2 unused, size u32
        return 7;
    case 0x1304:
        return 5; // read data packet: 2 unused, number, count
    case 0x1307:
    case 0x130B:
    case 0x1323:
    case 0x1325:
        return 1; // status only
    case 0x1309:
        return 3; // next packet u16, completion flag
    case 0x1321:
    case 0x1331:
    case 0x1345:
    case 0x1333:
    case 0x1338:
        return 5; // status and a 32-bit value, or two 16-bit counts
    case 0x1335:
    case 0x133A:
        return 3; // listing data packet: number, count
    case 0x133F:
    case 0x1341:
    case 0x1343:
        return 47; // the file-information record
    default:
        return 3; // status and a 16-bit value
    }
}

// The fixture gives each test a scripted device, a port on it and the protocol under test. By
// default every request is answered with a well-formed, all-zero reply of the expected length.
class ProtocolCommandBase : public ::testing::Test {
protected:
    void SetUp() override {
        // Scales the protocol's waits down a thousandfold so that retries and timeouts finish
        // quickly. TearDown puts the scale back to 1.0 so it does not leak into other tests.
        timing::SetScale(0.001);
        ASSERT_TRUE(port.Open(1, TRELM_DEFAULT_MODE));
        // Acknowledges everything and answers every request with a reply of
        // the right code and length, all zeros (a zero status byte).
        AnswerWithLength([](uint16_t code) { return ReplyLength(code); });
    }

    // Answers every request with a zero-filled reply of the length
    // `length(request code)`.
    void AnswerWithLength(std::function<std::size_t(uint16_t)> length) {
        device.SetResponder([length](const Bytes& request) {
            // Reads the request code from the first two bytes of the frame, low byte first.
            const auto code = static_cast<uint16_t>(request.at(0) | (request.at(1) << 8));
            // Each answer is an acknowledgement followed at once by the reply frame. A reply code
            // other than request code plus one would count as a wrong reply.
            return ScriptedDevice::Concat(
                {ScriptedDevice::Ack(),
                 ScriptedDevice::Frame(static_cast<uint16_t>(code + 1), Bytes(length(code), 0))});
        });
    }
    void TearDown() override { timing::SetScale(1.0); }

    // Members are built in the order they are declared, so the device exists before the port built
    // on it, and the port exists before the protocol that takes its address.
    ScriptedDevice device;
    ScriptedPort port{device};
    DeviceProtocol protocol{&port};
};

// Fields are read as year, month, weekday, day, hour, minute, second, millisecond. The
// CreateNvFile row sends them as 13 45 30, then 8 3, then 2024 as 0xE8 0x07, then weekday 5.
const TRELM_SYSTEMTIME kTime{2024, 3, 5, 8, 13, 45, 30, 0}; // Fri 8 March 2024 13:45:30

// One expected request: the call to make and the exact bytes that must go out for it.
struct RequestRow {
    std::string name;
    std::function<bool(DeviceProtocol&)> call;
    Bytes expected;
};

// Lets gtest print the row's name rather than dumping its function and bytes when a parameter
// shows up in a failure.
void PrintTo(const RequestRow& row, std::ostream* os) {
    *os << row.name;
}

class ProtocolRequest : public ProtocolCommandBase,
                        public ::testing::WithParamInterface<RequestRow> {};

TEST_P(ProtocolRequest, GoesOutByteForByte) {
    const RequestRow& row = GetParam();
    EXPECT_TRUE(row.call(protocol));
    // The default responder answers the first transmission, so exactly one write is expected. A
    // second write would mean the protocol retried or sent an extra frame.
    ASSERT_EQ(device.Writes().size(), 1u);
    EXPECT_EQ(device.Writes()[0], row.expected);
}

// Rows with literal bytes pin down the frame layout and checksum. Rows built with Request pin down
// only the payload. The name generator uses row.name, so each name must be unique and must be a
// valid test identifier.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ProtocolRequest,
    ::testing::Values(
        RequestRow{"WakeUp", [](DeviceProtocol& p) { return p.WakeUpDut(1, 1); },
                   {0x00, 0x00, 0x01, 0x01, 0x02, 0x00}},
        RequestRow{"NoPayload", [](DeviceProtocol& p) { return p.GetNumberOfOpenNvFiles(); },
                   {0x1D, 0x13, 0x00, 0x30, 0x00}},
        RequestRow{"HandleOfAbcTxt",
                   [](DeviceProtocol& p) { return p.GetNvFileHandle("abc.txt"); },
                   {0x00, 0x13, 0x08, 0x07, 0x61, 0x62, 0x63, 0x2E, 0x74, 0x78, 0x74, 0xD6, 0x02}},
        RequestRow{"NameIsLowered",
                   [](DeviceProtocol& p) { return p.GetNvFileHandle("ABC.TXT"); },
                   {0x00, 0x13, 0x08, 0x07, 0x61, 0x62, 0x63, 0x2E, 0x74, 0x78, 0x74, 0xD6, 0x02}},
        RequestRow{"TwelveCharacterName",
                   [](DeviceProtocol& p) { return p.NvFileExist("Abcdefgh.Txt"); },
                   Request(NV_FILE_EXIST, Prefixed(12, Text("abcdefgh.txt")))},
        RequestRow{"EmptyName", [](DeviceProtocol& p) { return p.DeleteNvFile(""); },
                   Request(DELETE_NV_FILE, {0x00})},
        RequestRow{"ListingPacket256",
                   [](DeviceProtocol& p) { return p.GetNvFileInfoListDataPacket(256); },
                   {0x35, 0x13, 0x02, 0x00, 0x00, 0x4A, 0x00}},
        RequestRow{"ListingExPacket257",
                   [](DeviceProtocol& p) { return p.GetNvFileInfoListExDataPacket(257); },
                   Request(GET_NV_FILE_INFO_LIST_EX_DATA_PACKET, {0x01, 0x00})},
        RequestRow{"HandleTravelsAsLow16Bits",
                   [](DeviceProtocol& p) { return p.GetNvFileSizeEx(0x12345); },
                   Request(GET_NV_FILE_SIZE_EX, {0x45, 0x23})},
        RequestRow{"ReadNvFile", [](DeviceProtocol& p) { return p.ReadNvFile(7, 250); },
                   Request(READ_NV_FILE, {0x07, 0x00, 0xFA, 0x00})},
        RequestRow{"ReadDataPacket",
                   [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(7, 0x0102); },
                   Request(READ_NV_FILE_DATA_PACKET, {0x07, 0x00, 0x02, 0x01})},
        RequestRow{"CreateNvFile",
                   [](DeviceProtocol& p) {
                       // Starts at 0 so the check below proves the count was written. 250 bytes
                       // are split into 100-byte packets, so 3.
                       uint16_t packets = 0;
                       return p.CreateNvFile("Data.BIN", 250, &kTime, 0x03, packets) &&
                              packets == 3;
                   },
                   // n, size, packets, hh mm ss, DD MM, YYYY, WD, Attr, name
                   Request(CREATE_NV_FILE,
                           {0x08, 0xFA, 0x00, 0x03, 0x00, 13, 45, 30, 8, 3, 0xE8, 0x07, 5, 0x03,
                            'd', 'a', 't', 'a', '.', 'b', 'i', 'n'})},
        RequestRow{"CreateDataPacket",
                   [](DeviceProtocol& p) {
                       const uint8_t data[] = {0xAA, 0xBB, 0xCC};
                       // Packet number 2 goes out as 0x02 0x00, then the count 3, then the three
                       // data bytes, with no padding.
                       return p.CreateNvFileDataPacket(2, 3, data);
                   },
                   Request(CREATE_NV_FILE_DATA_PACKET, {0x02, 0x00, 0x03, 0xAA, 0xBB, 0xCC})},
        RequestRow{"StoreFile", [](DeviceProtocol& p) { return p.CreateNvFileStoreFile(); },
                   Request(CREATE_NV_FILE_STORE_FILE, {})},
        RequestRow{"FileInfoAllFiles",
                   [](DeviceProtocol& p) { return p.NvFileGetFileInfoAllFiles("x.y"); },
                   Request(NV_FILE_GET_FILE_INFO_ALL_FILES, {0x03, 'x', '.', 'y'})}),
    [](const ::testing::TestParamInfo<RequestRow>& info) { return info.param.name; });

// Every command method sends its own code and expects that code plus one.
struct CodeRow {
    // One command and the request code it must send. The same table also drives the reply-length
    // suite.
    std::string name;
    std::function<bool(DeviceProtocol&)> call;
    uint16_t code;
};

void PrintTo(const CodeRow& row, std::ostream* os) {
    *os << row.name;
}

class ProtocolCommandCode : public ProtocolCommandBase,
                            public ::testing::WithParamInterface<CodeRow> {};

TEST_P(ProtocolCommandCode, SendsItsCodeAndAcceptsCodePlusOne) {
    const CodeRow& row = GetParam();
    EXPECT_TRUE(row.call(protocol));
    // WrittenCodes lists one code per transmission, so this also checks that there was no retry.
    ASSERT_EQ(device.WrittenCodes(), std::vector<uint16_t>{row.code});
    ASSERT_NE(protocol.GetReply(), nullptr);
    // The stored reply begins with its code, low byte first, so it must read back as the request
    // code plus one.
    EXPECT_EQ(protocol.GetReply()[0] | (protocol.GetReply()[1] << 8), row.code + 1);
}

// Shared by ProtocolCommandCode and ProtocolReplyLength. A command added here is tested by both
// suites.
const CodeRow kCodeRows[] = {
    CodeRow{"WakeUpDut", [](DeviceProtocol& p) { return p.WakeUpDut(1, 1); }, WAKE_UP_DUT},
    CodeRow{"GetNvFileHandle", [](DeviceProtocol& p) { return p.GetNvFileHandle("a"); }, 0x1300},
    CodeRow{"ReadNvFile", [](DeviceProtocol& p) { return p.ReadNvFile(1, 1); }, 0x1302},
    CodeRow{"ReadNvFileDataPacket", [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(1, 0); },
            0x1304},
    CodeRow{"CreateNvFile",
            [](DeviceProtocol& p) {
                uint16_t n = 0;
                return p.CreateNvFile("a", 1, &kTime, 0, n);
            },
            0x1307},
    CodeRow{"CreateNvFileDataPacket",
            [](DeviceProtocol& p) {
                // A one-byte packet, the smallest one accepted, since a count of zero is rejected
                // further down.
                const uint8_t b = 0;
                return p.CreateNvFileDataPacket(0, 1, &b);
            },
            0x1309},
    CodeRow{"CreateNvFileStoreFile", [](DeviceProtocol& p) { return p.CreateNvFileStoreFile(); },
            0x130B},
    CodeRow{"GetNumberOfOpenNvFiles", [](DeviceProtocol& p) { return p.GetNumberOfOpenNvFiles(); },
            0x131D},
    CodeRow{"GetMaxNumberOfOpenNvFiles",
            [](DeviceProtocol& p) { return p.GetMaxNumberOfOpenNvFiles(); }, 0x131F},
    CodeRow{"GetTotAllocatedNvFileBufSize",
            [](DeviceProtocol& p) { return p.GetTotAllocatedNvFileBufSize(); }, 0x1321},
    CodeRow{"DeleteNvFile", [](DeviceProtocol& p) { return p.DeleteNvFile("a"); }, 0x1323},
    CodeRow{"DeleteWriteProtectedNvFile",
            [](DeviceProtocol& p) { return p.DeleteWriteProtectedNvFile("a"); }, 0x1325},
    CodeRow{"NvFileExist", [](DeviceProtocol& p) { return p.NvFileExist("a"); }, 0x1327},
    CodeRow{"NvFileExistEx", [](DeviceProtocol& p) { return p.NvFileExistEx("a"); }, 0x1329},
    CodeRow{"GetNvFileSizeEx", [](DeviceProtocol& p) { return p.GetNvFileSizeEx(1); }, 0x132F},
    CodeRow{"NvFileGetSpaceInUse", [](DeviceProtocol& p) { return p.NvFileGetSpaceInUse(); },
            0x1331},
    CodeRow{"GetNvFileInfoList", [](DeviceProtocol& p) { return p.GetNvFileInfoList(); }, 0x1333},
    CodeRow{"GetNvFileInfoListDataPacket",
            [](DeviceProtocol& p) { return p.GetNvFileInfoListDataPacket(0); }, 0x1335},
    CodeRow{"GetNvFileInfoListEx", [](DeviceProtocol& p) { return p.GetNvFileInfoListEx(); },
            0x1338},
    CodeRow{"GetNvFileInfoListExDataPacket",
            [](DeviceProtocol& p) { return p.GetNvFileInfoListExDataPacket(0); }, 0x133A},
    CodeRow{"NvFileGetFileInfoEx", [](DeviceProtocol& p) { return p.NvFileGetFileInfoEx(1); },
            0x133F},
    CodeRow{"NvFileGetFileInfoAllFiles",
            [](DeviceProtocol& p) { return p.NvFileGetFileInfoAllFiles("a"); }, 0x1341},
    CodeRow{"NvFileGetFileInfoAllFilesEx",
            [](DeviceProtocol& p) { return p.NvFileGetFileInfoAllFilesEx(1); }, 0x1343},
    CodeRow{"NvFileGetAllocatedNvFileSpace",
            [](DeviceProtocol& p) { return p.NvFileGetAllocatedNvFileSpace(); }, 0x1345},
};

INSTANTIATE_TEST_SUITE_P(Protocol, ProtocolCommandCode, ::testing::ValuesIn(kCodeRows),
                         [](const ::testing::TestParamInfo<CodeRow>& info) {
                             return info.param.name;
                         });

// A valid reply (checksum and code right) of the wrong length is not taken:
// its fields would be read from bytes that are not there, or the device
// means something else. It is not asked again either, as with a wrong code.
class ProtocolReplyLength : public ProtocolCommandBase,
                            public ::testing::WithParamInterface<CodeRow> {};

TEST_P(ProtocolReplyLength, ShortOrLongReplyIsUnexpected) {
    const CodeRow& row = GetParam();
    // Each command gets one reply a byte short and one a byte long. For READ_NV_FILE (0x1302) that
    // means 6 and 8 payload bytes instead of 7.
    for (const int change : {-1, +1}) {
        SCOPED_TRACE(change);
        // Assignment resets the writes and responder of the same member object the port was built
        // with. The responder is then set again for the changed length.
        device = ScriptedDevice{};
        AnswerWithLength([change](uint16_t code) {
            return static_cast<std::size_t>(ReplyLength(code) + change);
        });
        EXPECT_FALSE(row.call(protocol));
        EXPECT_EQ(protocol.GetStatus(), LINK_UNEXPECTED_REPLY);
        // Only one request goes out, so a reply of the wrong length is not followed by a retry.
        EXPECT_EQ(device.WrittenCodes(), std::vector<uint16_t>{row.code});
    }
}

INSTANTIATE_TEST_SUITE_P(Protocol, ProtocolReplyLength, ::testing::ValuesIn(kCodeRows),
                         [](const ::testing::TestParamInfo<CodeRow>& info) {
                             return info.param.name;
                         });

TEST_F(ProtocolCommandBase, DataPacketsMustHoldWhatTheyCount) {
    // replyCode is the code that answers the request, request code plus one. payload is the whole
    // reply payload, header and data together.
    struct Row {
        const char* name;
        std::function<bool(DeviceProtocol&)> call;
        uint16_t replyCode;
        Bytes payload;
        bool fits;
    };
    // A read packet has a 5-byte header (2 unused, a 16-bit number, a count byte), so a count of 3
    // needs exactly 8 bytes. A listing packet has a 3-byte header, so a count of 2 needs 5 bytes.
    // The 4-byte row does not even reach the count byte.
    const Row rows[] = {
        {"read packet with its 3 bytes",
         [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(1, 0); },
         0x1305,
         {0, 0, 0, 0, 3, 'a', 'b', 'c'},
         true},
        {"read packet one short",
         [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(1, 0); },
         0x1305,
         {0, 0, 0, 0, 3, 'a', 'b'},
         false},
        {"read packet one long",
         [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(1, 0); },
         0x1305,
         {0, 0, 0, 0, 3, 'a', 'b', 'c', 'd'},
         false},
        {"read packet without its count",
         [](DeviceProtocol& p) { return p.ReadNvFileDataPacket(1, 0); },
         0x1305,
         {0, 0, 0, 0},
         false},
        {"listing packet with its 2 bytes",
         [](DeviceProtocol& p) { return p.GetNvFileInfoListDataPacket(0); },
         0x1336,
         {0, 0, 2, 'x', 'y'},
         true},
        {"listing packet one short",
         [](DeviceProtocol& p) { return p.GetNvFileInfoListDataPacket(0); },
         0x1336,
         {0, 0, 2, 'x'},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting with a fresh device drops the default responder, so only the answer queued next
        // is given.
        device = ScriptedDevice{};
        device.QueueAnswer(ScriptedDevice::Concat(
            {ScriptedDevice::Ack(), ScriptedDevice::Frame(row.replyCode, row.payload)}));
        EXPECT_EQ(row.call(protocol), row.fits);
        // A reply that fits leaves LINK_OK. Any mismatch between the count and the data gives
        // LINK_UNEXPECTED_REPLY.
        EXPECT_EQ(protocol.GetStatus(), row.fits ? LINK_OK : LINK_UNEXPECTED_REPLY);
    }
}

// A refusal is read by its status byte alone: whatever length it has, the
// command succeeds and the caller reports the device's status.
TEST_F(ProtocolCommandBase, RefusalOfAnyLengthIsTaken) {
    // GetNvFileHandle normally expects a 3-byte reply. Lengths 1, 2 and 60 cover a bare status
    // byte, one byte short and far too long.
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{60}}) {
        SCOPED_TRACE(length);
        device = ScriptedDevice{};
        Bytes payload(length, 0xEE);
        // The first byte is a non-zero status; the 0xEE filler after it is never interpreted.
        payload[0] = 16;
        device.QueueAnswer(ScriptedDevice::Concat(
            {ScriptedDevice::Ack(), ScriptedDevice::Frame(0x1301, payload)}));
        EXPECT_TRUE(protocol.GetNvFileHandle("a.txt"));
        // The call still succeeds. The refusal reaches the caller only through the status byte in
        // the payload.
        EXPECT_EQ(protocol.ReplyPayload()[0], 16);
    }
}

// Acknowledgement-only commands: no purge, no reply frame, success is ACK.
struct AckOnlyRow {
    std::string name;
    std::function<bool(DeviceProtocol&)> call;
    Bytes expected;
};

void PrintTo(const AckOnlyRow& row, std::ostream* os) {
    *os << row.name;
}

class ProtocolAckOnly : public ProtocolCommandBase,
                        public ::testing::WithParamInterface<AckOnlyRow> {};

TEST_P(ProtocolAckOnly, SentWithoutPurgeAndJudgedByTheWord) {
    const AckOnlyRow& row = GetParam();
    // Removing the responder means the device answers only with the words queued for it, and
    // silence once those run out.
    device.SetResponder({});
    device.QueueAnswer(ScriptedDevice::Ack());
    EXPECT_TRUE(row.call(protocol));
    EXPECT_EQ(device.Purges(), 0);
    ASSERT_EQ(device.Writes().size(), 1u);
    EXPECT_EQ(device.Writes()[0], row.expected);
    EXPECT_EQ(protocol.GetStatus(), LINK_OK);

    // A NAK is final: exactly one more transmission and a failed call, with LINK_NAK.
    device.QueueAnswer(ScriptedDevice::Nak());
    EXPECT_FALSE(row.call(protocol));
    EXPECT_EQ(protocol.GetStatus(), LINK_NAK);
    EXPECT_EQ(device.Writes().size(), 2u);

    // Silence: three transmissions, then no answer.
    EXPECT_FALSE(row.call(protocol));
    EXPECT_EQ(protocol.GetStatus(), LINK_NO_ANSWER);
    // Two earlier writes plus three tries gives 5.
    EXPECT_EQ(device.Writes().size(), 5u);
    EXPECT_EQ(device.Purges(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, ProtocolAckOnly,
    ::testing::Values(
        AckOnlyRow{"TerminateRead",
                   [](DeviceProtocol& p) { return p.ReadNvFileTerminateRead(0x10009); },
                   Request(READ_NV_FILE_TERMINATE_READ, {0x09, 0x00})},
        AckOnlyRow{"ListEnd", [](DeviceProtocol& p) { return p.GetNvFileInfoListEnd(); },
                   Request(GET_NV_FILE_INFO_LIST_END, {})},
        AckOnlyRow{"ListExEnd", [](DeviceProtocol& p) { return p.GetNvFileInfoListExEnd(); },
                   Request(GET_NV_FILE_INFO_LIST_EX_END, {})}),
    [](const ::testing::TestParamInfo<AckOnlyRow>& info) { return info.param.name; });

// Arguments the device could not take: nothing goes out.
struct RejectRow {
    std::string name;
    std::function<bool(DeviceProtocol&)> call;
};

void PrintTo(const RejectRow& row, std::ostream* os) {
    *os << row.name;
}

class ProtocolRejectedArguments : public ProtocolCommandBase,
                                  public ::testing::WithParamInterface<RejectRow> {};

TEST_P(ProtocolRejectedArguments, NothingIsSent) {
    // A successful exchange first, so the rejection is visible as such.
    ASSERT_TRUE(protocol.GetNumberOfOpenNvFiles());
    EXPECT_FALSE(protocol.ArgumentsRejected());

    EXPECT_FALSE(GetParam().call(protocol));
    EXPECT_TRUE(protocol.ArgumentsRejected());
    // Still only the write from the earlier exchange: a rejected call sends nothing.
    EXPECT_EQ(device.Writes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, ProtocolRejectedArguments,
    ::testing::Values(
        RejectRow{"ThirteenCharacterName",
                  [](DeviceProtocol& p) { return p.GetNvFileHandle("abcdefghi.txt"); }},
        RejectRow{"NullName", [](DeviceProtocol& p) { return p.NvFileExistEx(nullptr); }},
        RejectRow{"CreateWithLongName",
                  [](DeviceProtocol& p) {
                      uint16_t n = 0;
                      return p.CreateNvFile("abcdefghi.txt", 1, &kTime, 0, n);
                  }},
        RejectRow{"CreateWithoutTime",
                  [](DeviceProtocol& p) {
                      uint16_t n = 0;
                      return p.CreateNvFile("a.txt", 1, nullptr, 0, n);
                  }},
        RejectRow{"CreateTooLarge",
                  [](DeviceProtocol& p) {
                      // The size field is 16 bits: 65535 is accepted in the packet-count test
                      // below, and 65536 is refused.
                      uint16_t n = 0;
                      return p.CreateNvFile("a.txt", 65536, &kTime, 0, n);
                  }},
        RejectRow{"PacketOf101Bytes",
                  [](DeviceProtocol& p) {
                      // Packets hold at most 100 bytes, the same figure the packet count is
                      // divided by.
                      const uint8_t data[101] = {};
                      return p.CreateNvFileDataPacket(0, 101, data);
                  }},
        RejectRow{"PacketWithoutData",
                  [](DeviceProtocol& p) { return p.CreateNvFileDataPacket(0, 0, nullptr); }}),
    [](const ::testing::TestParamInfo<RejectRow>& info) { return info.param.name; });

TEST_F(ProtocolCommandBase, CreateNvFileHandsBackThePacketCount) {
    struct Row {
        uint32_t size;
        uint16_t packets;
    };
    // The packet count is the size divided by 100, rounded up: 0 gives 0, 101 gives 2, 65535 gives
    // 656.
    const Row rows[] = {{0, 0}, {1, 1}, {100, 1}, {101, 2}, {250, 3}, {65535, 656}};
    for (const Row& row : rows) {
        // Starts at 0xFFFF so a count that was never written cannot pass as a correct one.
        uint16_t packets = 0xFFFF;
        EXPECT_TRUE(protocol.CreateNvFile("a.bin", row.size, &kTime, 0, packets));
        EXPECT_EQ(packets, row.packets) << "size " << row.size;
        const Bytes& sent = device.Writes().back();
        // Bytes 0–1 hold the code, 2 the length, and 3 the name length. The size is at 4–5 and the
        // packet count at 6–7, each with its low byte first.
        EXPECT_EQ(sent[4] | (sent[5] << 8), static_cast<int>(row.size & 0xFFFF));
        EXPECT_EQ(sent[6] | (sent[7] << 8), row.packets);
    }
}

TEST_F(ProtocolCommandBase, WakeUpUsesTheCallersTries) {
    // The device stays silent, so every try is a write with no answer.
    device.SetResponder({});
    EXPECT_FALSE(protocol.WakeUpDut(1, 1));
    EXPECT_EQ(device.Writes().size(), 1u);
    EXPECT_FALSE(protocol.WakeUpDut(1, 2));
    // A try count of 1 gives one write and 2 gives two more, so the total is 3.
    EXPECT_EQ(device.Writes().size(), 3u);
}

} // namespace
