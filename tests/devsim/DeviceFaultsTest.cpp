// Scripted faults: what the device sends instead of its normal answer, which
// occurrences a rule hits, and whether the request was carried out.
#include "AnswerReader.h"
#include "RequestBuilder.h"

#include "devsim/Device.h"

#include <gtest/gtest.h>

#include <string>

using devsim::Device;
using devsim::NvFile;
using RB = RequestBuilder;

namespace {

// Each test starts from a device holding data.bin, 250 bytes of 0x5A, so sizes, reads and
// deletions can be checked against known content. Rows that need their own count of requests build
// a fresh Device instead.
class DevsimFaults : public ::testing::Test {
protected:
    DevsimFaults() {
        NvFile f;
        f.name = "data.bin";
        f.data.assign(250, 0x5A);
        EXPECT_TRUE(device.addFile(f));
    }

    // Adds one rule, and fails with the parser's reason when the rule is refused. A fatal
    // assertion here only leaves this helper, so the calling test goes on without the rule.
    void fault(const std::string& rule) {
        std::string error;
        ASSERT_TRUE(device.addFault(rule, &error)) << error;
    }

    // Rules added with fault() stay on this device until clearFaults(), so loops that reuse it
    // clear first.
    Device device;
};

TEST_F(DevsimFaults, AnswersInPlaceOfTheNormalOne) {
    // The normal answer to a size query, for comparison.
    const uint16_t handle = *device.handleOf("data.bin");
    const Bytes request = RB::handle(0x132F, handle);
    // A second device with the same file and no rules gives the undisturbed answer that the
    // corrupted expectations below are built from.
    Device reference;
    NvFile f;
    f.name = "data.bin";
    f.data.assign(250, 0x5A);
    ASSERT_TRUE(reference.addFile(f));
    const Bytes good = reference.process(request);
    // The normal answer is 14 bytes, counted as 2 + 5 + 7: the two-byte acknowledgement, five
    // bytes of framing and a seven-byte payload.
    ASSERT_EQ(good.size(), 2u + 5 + 7);

    Bytes badSum = good;
    // The badsum row expects only the byte two from the end to change, raised by one and wrapping
    // at 256.
    badSum[good.size() - 2] = static_cast<uint8_t>(badSum[good.size() - 2] + 1);
    Bytes extra = good;
    // Stray bytes are 0xA5, appended after the whole answer, checksum included.
    extra.insert(extra.end(), {0xA5, 0xA5, 0xA5});
    Bytes badSumExtra = badSum;
    badSumExtra.insert(badSumExtra.end(), {0xA5, 0xA5});

    struct Row {
        const char* label;
        std::string rule;
        Bytes answer;
    };
    // word sends its value low byte first, so 0x0F80 gives 0x80, 0x0F. nak answers 0x40, 0x0F in
    // place of the acknowledgement. extra without a count adds one byte, and truncate:3 drops the
    // last three bytes.
    const Row rows[] = {
        {"nak", "GET_NV_FILE_SIZE_EX=nak", {0x40, 0x0F}},
        {"unknown word", "GET_NV_FILE_SIZE_EX=word:0x0F80", {0x80, 0x0F}},
        {"silent", "GET_NV_FILE_SIZE_EX=silent", {}},
        {"bad checksum", "GET_NV_FILE_SIZE_EX=badsum", badSum},
        {"truncated", "GET_NV_FILE_SIZE_EX=truncate:3", Bytes(good.begin(), good.end() - 3)},
        {"extra bytes", "GET_NV_FILE_SIZE_EX=extra:3", extra},
        {"bad checksum and stray bytes", "GET_NV_FILE_SIZE_EX=badsum+extra:2", badSumExtra},
        {"refusal and stray bytes", "GET_NV_FILE_SIZE_EX=nak+extra", {0x40, 0x0F, 0xA5}},
    };
    for (const Row& row : rows) {
        // Clearing first leaves only this row's rule, since a leftover rule matching the same
        // request would decide instead.
        device.clearFaults();
        fault(row.rule);
        EXPECT_EQ(device.process(request), row.answer) << row.label;
    }
}

// A reply of the wrong length in a valid frame: the length byte and the
// checksum fit what is sent, so only the length betrays it.
TEST_F(DevsimFaults, ShortAndLongRepliesAreValidFrames) {
    const Bytes request = RB::handle(0x132F, *device.handleOf("data.bin"));
    struct Row {
        const char* rule;
        std::size_t length;
    };
    // The normal payload has 7 bytes. short with no count drops 1, leaving 6. short:4 leaves 3. A
    // count beyond the payload leaves 0 rather than being refused. long:2 adds 2, giving 9.
    const Row rows[] = {
        {"GET_NV_FILE_SIZE_EX=short", 6},
        {"GET_NV_FILE_SIZE_EX=short:4", 3},
        {"GET_NV_FILE_SIZE_EX=short:200", 0},
        {"GET_NV_FILE_SIZE_EX=long:2", 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        device.clearFaults();
        fault(row.rule);
        const AnswerReader a(device.process(request));
        EXPECT_TRUE(a.acked());
        ASSERT_TRUE(a.hasReply());
        EXPECT_TRUE(a.checksumOk());
        // The reply code is the request code plus one, 0x132F giving 0x1330, and these faults
        // leave it alone.
        EXPECT_EQ(a.code(), 0x1330);
        ASSERT_EQ(a.payload().size(), row.length);
        // What is kept is the start of the real reply: status 0, the size.
        if (row.length >= 7) {
            EXPECT_EQ(a.u32(3), 250u);
        }
    }
}

TEST_F(DevsimFaults, WrongCodeKeepsAValidFrame) {
    // wrongcode with no argument puts the request code itself in the reply, 0x132F instead of
    // 0x1330; with an argument, that value is used.
    fault("GET_NV_FILE_SIZE_EX=wrongcode");
    fault("NV_FILE_GET_SPACE_IN_USE=wrongcode:0x1999");
    const AnswerReader a(device.process(RB::handle(0x132F, *device.handleOf("data.bin"))));
    EXPECT_TRUE(a.acked());
    EXPECT_TRUE(a.checksumOk());
    EXPECT_EQ(a.code(), 0x132F) << "by default the reply echoes the request code";
    EXPECT_EQ(a.u32(3), 250u);
    // Request code 0x1331 is the one the NV_FILE_GET_SPACE_IN_USE rule hits, so its reply carries
    // 0x1999.
    const AnswerReader b(device.process(RB::frame(0x1331)));
    EXPECT_TRUE(b.checksumOk());
    EXPECT_EQ(b.code(), 0x1999);
}

TEST_F(DevsimFaults, RefusingFaultsLeaveTheRequestUndone) {
    // None of these actions lets the deletion happen. The file therefore survives every row, and
    // each row starts from it with only its own rule.
    for (const char* action : {"nak", "silent", "word:0x0F80", "hangup", "status:6"}) {
        device.clearFaults();
        fault(std::string("DELETE_NV_FILE=") + action);
        device.process(RB::named(0x1323, "data.bin"));
        EXPECT_TRUE(device.file("data.bin").has_value()) << action;
    }
    // A corrupted reply still follows work that was done.
    device.clearFaults();
    // badsum spoils only the reply, after the deletion is done, so here the file is gone.
    fault("DELETE_NV_FILE=badsum");
    device.process(RB::named(0x1323, "data.bin"));
    EXPECT_FALSE(device.file("data.bin").has_value());
}

TEST_F(DevsimFaults, StatusFaultKeepsTheReplyLength) {
    // status:19 overwrites the status byte of a handle reply. The payload keeps its normal three
    // bytes, with the two after the status zero.
    fault("GET_NV_FILE_HANDLE=status:19");
    const AnswerReader a(device.process(RB::named(0x1300, "data.bin")));
    ASSERT_TRUE(a.hasReply());
    EXPECT_EQ(a.code(), 0x1301);
    EXPECT_EQ(a.payload(), (Bytes{19, 0, 0}));
}

TEST_F(DevsimFaults, HangUpDelayAndPacingAreLeftToTheLine) {
    // The device does not act on hangup, delay or baud itself. Each exchange returned by receive()
    // carries them as fields for the line to carry out, and delay and baud still come with a
    // normal reply.
    fault("WAKE_UP_DUT@1=hangup");
    fault("WAKE_UP_DUT@2=delay:250");
    fault("WAKE_UP_DUT@3=baud:1200");
    const Bytes wake = RB::frame(0x0000, {0x01});
    // receive() takes one byte stream and splits it into one exchange per frame, three here, in
    // the order sent.
    const auto exchanges = device.receive(RB::join({wake, wake, wake}));
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_TRUE(exchanges[0].hangUp);
    EXPECT_TRUE(exchanges[0].answer.empty());
    EXPECT_EQ(exchanges[1].delayMs, 250u);
    EXPECT_TRUE(AnswerReader(exchanges[1].answer).hasReply());
    EXPECT_EQ(exchanges[2].baud, 1200u);
    EXPECT_TRUE(AnswerReader(exchanges[2].answer).hasReply());
}

TEST_F(DevsimFaults, OccurrencesPickWhichRequestsAreHit) {
    struct Row {
        const char* label;
        std::string rule;
        const char* pattern; // per wake-up: s = silent, a = answered
    };
    // Occurrences count matching requests from 1: a-b is a range, a- has no end, a comma list
    // mixes both, no @ means every one, and a command may be named by its code.
    const Row rows[] = {
        {"the first three", "WAKE_UP_DUT@1-3=silent", "sssaa"},
        {"only the second", "WAKE_UP_DUT@2=silent", "asaaa"},
        {"a list", "WAKE_UP_DUT@1,4=silent", "saasa"},
        {"from the fourth on", "WAKE_UP_DUT@4-=silent", "aaass"},
        {"every one", "WAKE_UP_DUT=silent", "sssss"},
        {"by code", "0x0000@5=silent", "aaaas"},
    };
    const Bytes wake = RB::frame(0x0000, {0x01});
    for (const Row& row : rows) {
        // A fresh device per row lets each rule count from the first wake-up; an empty answer is
        // read as silent.
        Device d;
        std::string error;
        ASSERT_TRUE(d.addFault(row.rule, &error)) << error;
        std::string seen;
        for (int i = 0; i < 5; ++i) {
            seen += d.process(wake).empty() ? 's' : 'a';
        }
        EXPECT_EQ(seen, row.pattern) << row.label;
    }
}

TEST_F(DevsimFaults, EveryCommandTargetCountsAllRequests) {
    // A * target counts every request whatever its command, so the second request is refused even
    // though it is the first wake-up. The 0x131D requests before and after it get their normal
    // ten-byte answers.
    fault("*@2=nak");
    EXPECT_EQ(device.process(RB::frame(0x131D)).size(), 2u + 5 + 3);
    EXPECT_EQ(device.process(RB::frame(0x0000, {1})), (Bytes{0x40, 0x0F}));
    EXPECT_EQ(device.process(RB::frame(0x131D)).size(), 2u + 5 + 3);
}

TEST_F(DevsimFaults, AnyCommandRulePassesOverRequestsItCannotAffect) {
    // A status byte cannot go into a wake-up reply, so the wake-up is answered
    // normally and the rule waits for a request with a status byte.
    fault("*=status:1");
    const AnswerReader wake(device.process(RB::frame(0x0000, {1})));
    EXPECT_EQ(wake.payload().size(), 2u);
    // The first request that has a status byte, 0x131D here, gets status 1 in its first payload
    // byte.
    EXPECT_EQ(AnswerReader(device.process(RB::frame(0x131D))).u8(0), 1);
}

TEST_F(DevsimFaults, FirstMatchingRuleDecides) {
    // Rules are tried in the order added. The first exist query matches @1 and is refused; the
    // second no longer matches that rule and falls to the silent one.
    fault("NV_FILE_EXIST@1=nak");
    fault("NV_FILE_EXIST=silent");
    const Bytes request = RB::named(0x1327, "data.bin");
    EXPECT_EQ(device.process(request), (Bytes{0x40, 0x0F}));
    EXPECT_TRUE(device.process(request).empty());
}

TEST_F(DevsimFaults, RepeatAsksForTheSamePacketAgain) {
    fault("CREATE_NV_FILE_DATA_PACKET@2=repeat");
    // A 150-byte file goes in two packets of 100 and 50 bytes. Each reply gives the packet number
    // wanted next at offset 0 and, at offset 2, 1 once the file is complete.
    ASSERT_EQ(AnswerReader(device.process(RB::create("new.bin", 150))).u8(0), 0);
    const Bytes first(100, 1);
    const Bytes second(50, 2);
    EXPECT_EQ(AnswerReader(device.process(RB::createPacket(0, first))).u16(0), 1);
    // The second packet request is hit: the reply asks for packet 1 again with the complete flag
    // still 0, and the same packet sent once more is accepted.
    const AnswerReader repeated(device.process(RB::createPacket(1, second)));
    EXPECT_EQ(repeated.u16(0), 1) << "asks for packet 1 again";
    EXPECT_EQ(repeated.u8(2), 0);
    const AnswerReader last(device.process(RB::createPacket(1, second)));
    EXPECT_EQ(last.u16(0), 2);
    EXPECT_EQ(last.u8(2), 1);
    // The file is finished with status 0 and holds 150 bytes, so the data of packet 1 was kept
    // once, not twice.
    EXPECT_EQ(AnswerReader(device.process(RB::frame(0x130B))).u8(0), 0);
    EXPECT_EQ(device.file("new.bin")->data.size(), 150u);
}

TEST_F(DevsimFaults, FlipKeepsOneStoredByteInvertedAndAnswersSuccess) {
    struct Row {
        const char* rule;
        std::size_t size;
        std::size_t changedAt; // size: nothing changes
    };
    // 0xA5 is 0x5A with every bit inverted. A changedAt equal to size marks a row where no byte
    // changes. flip's offset defaults to 0, and an offset beyond the end lands on the last byte,
    // 149 of 150.
    const Row rows[] = {
        {"CREATE_NV_FILE_STORE_FILE=flip", 150, 0},
        {"CREATE_NV_FILE_STORE_FILE=flip:120", 150, 120},
        {"CREATE_NV_FILE_STORE_FILE=flip:5000", 150, 149}, // beyond the end: the last byte
        {"*=flip:3", 0, 0},                                // an empty file stays empty
        {"CREATE_NV_FILE_STORE_FILE@2=flip", 150, 150},    // the first store is not hit
    };
    for (const Row& row : rows) {
        Device fresh;
        std::string error;
        ASSERT_TRUE(fresh.addFault(row.rule, &error)) << error;
        const Bytes data(row.size, 0x5A);
        ASSERT_EQ(
            AnswerReader(fresh.process(RB::create("new.bin", static_cast<uint16_t>(row.size))))
                .u8(0),
            0);
        // Data goes in packets of 100 bytes numbered from 0: 150 bytes give packet 0 of 100 and
        // packet 1 of 50, and an empty file sends none.
        for (std::size_t offset = 0; offset < row.size; offset += 100) {
            const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(offset),
                             data.begin() + static_cast<std::ptrdiff_t>(
                                                std::min<std::size_t>(offset + 100, row.size)));
            fresh.process(RB::createPacket(static_cast<uint16_t>(offset / 100), part));
        }
        // The store answers status 0 even when flip or resize has altered what it keeps.
        EXPECT_EQ(AnswerReader(fresh.process(RB::frame(0x130B))).u8(0), 0) << row.rule;
        const auto stored = fresh.file("new.bin");
        ASSERT_TRUE(stored.has_value()) << row.rule;
        ASSERT_EQ(stored->data.size(), row.size) << row.rule;
        for (std::size_t i = 0; i < row.size; ++i) {
            EXPECT_EQ(stored->data[i], i == row.changedAt ? 0xA5 : 0x5A)
                << row.rule << " at byte " << i;
        }
    }
}

TEST_F(DevsimFaults, ResizeKeepsAnotherLengthAndAnswersSuccess) {
    struct Row {
        const char* rule;
        std::size_t kept;
    };
    const Row rows[] = {
        {"CREATE_NV_FILE_STORE_FILE=resize:0", 0},     // empty
        {"CREATE_NV_FILE_STORE_FILE=resize:100", 100}, // cut off
        {"CREATE_NV_FILE_STORE_FILE=resize:180", 180}, // padded
        {"CREATE_NV_FILE_STORE_FILE@2=resize:0", 150}, // the first store is not hit
    };
    for (const Row& row : rows) {
        Device fresh;
        std::string error;
        ASSERT_TRUE(fresh.addFault(row.rule, &error)) << error;
        ASSERT_EQ(AnswerReader(fresh.process(RB::create("new.bin", 150))).u8(0), 0);
        fresh.process(RB::createPacket(0, Bytes(100, 0x5A)));
        fresh.process(RB::createPacket(1, Bytes(50, 0x5A)));
        EXPECT_EQ(AnswerReader(fresh.process(RB::frame(0x130B))).u8(0), 0) << row.rule;
        const auto stored = fresh.file("new.bin");
        ASSERT_TRUE(stored.has_value()) << row.rule;
        // The expected data is the sent bytes, cut or kept up to the new length, then padded with
        // 0xA5. resize:180 gives 150 of 0x5A and 30 of 0xA5; resize:100 gives just 100 of 0x5A.
        Bytes expected(std::min<std::size_t>(row.kept, 150), 0x5A);
        expected.resize(row.kept, 0xA5);
        EXPECT_EQ(stored->data, expected) << row.rule;
    }
}

TEST_F(DevsimFaults, FlipOnAReadPacketChangesOneByteOfThatPacketOnly) {
    fault("READ_NV_FILE_DATA_PACKET@1=flip:7");
    const uint16_t handle = *device.handleOf("data.bin");
    // 0x1302 opens a read of 250 bytes of data.bin, answered with status 0.
    ASSERT_EQ(AnswerReader(device.process(RB::handleAnd(0x1302, handle, 250))).u8(0), 0);
    // Reply: handle, packet number, byte count, then the data.
    const AnswerReader hit(device.process(RB::handleAnd(0x1304, handle, 0)));
    const AnswerReader again(device.process(RB::handleAnd(0x1304, handle, 0)));
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(hit.u8(5 + i), i == 7 ? 0xA5 : 0x5A) << "byte " << i;
        EXPECT_EQ(again.u8(5 + i), 0x5A) << "the second read is not hit, byte " << i;
    }
    EXPECT_EQ(device.file("data.bin")->data, Bytes(250, 0x5A)) << "the store is unchanged";
}

TEST_F(DevsimFaults, WrongPacketNumbersInDataPacketReplies) {
    // packet:+1 adds to the true number, a bare number replaces it, and -1 subtracts. Only the
    // second read is hit, so packet 0 reads back as 0 and packet 1 as 2.
    fault("READ_NV_FILE_DATA_PACKET@2=packet:+1");
    fault("GET_NV_FILE_INFO_LIST_DATA_PACKET=packet:7");
    fault("CREATE_NV_FILE_DATA_PACKET=packet:-1");
    const uint16_t handle = *device.handleOf("data.bin");
    device.process(RB::handleAnd(0x1302, handle, 250));
    EXPECT_EQ(AnswerReader(device.process(RB::handleAnd(0x1304, handle, 0))).u16(2), 0);
    EXPECT_EQ(AnswerReader(device.process(RB::handleAnd(0x1304, handle, 1))).u16(2), 2);

    // 0x1333 starts the list, after which list packet 0 is answered as packet 7.
    device.process(RB::frame(0x1333));
    EXPECT_EQ(AnswerReader(device.process(RB::listPacket(0x1335, 0))).u16(0), 7);

    device.process(RB::create("new.bin", 10));
    EXPECT_EQ(AnswerReader(device.process(RB::createPacket(0, Bytes(10, 1)))).u16(0), 0)
        << "the device wants packet 1 and says 0";
}

TEST_F(DevsimFaults, TruncateAndExtraWorkOnAcknowledgementOnlyCommands) {
    // Terminate-read answers with an acknowledgement only. truncate's default of one byte leaves
    // 0x00 of 0x00, 0x0F, and extra:2 appends two 0xA5.
    fault("READ_NV_FILE_TERMINATE_READ@1=truncate");
    fault("READ_NV_FILE_TERMINATE_READ@2=extra:2");
    const Bytes request = RB::handle(0x1306, 1);
    EXPECT_EQ(device.process(request), (Bytes{0x00}));
    EXPECT_EQ(device.process(request), (Bytes{0x00, 0x0F, 0xA5, 0xA5}));
}

} // namespace
