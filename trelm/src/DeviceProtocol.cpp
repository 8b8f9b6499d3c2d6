/*
 * Turns each device command into a request frame and checks that the reply has the length its
 * command requires. A command method starts the frame with Begin, which puts the code in the first
 * two bytes and clears the rejected mark. It then fills the payload after the header and sets byte
 * 2 to the payload length. Requests that get a reply frame go through Exchange (purge, send with
 * retries, receive, drain late bytes, check the length with ReplyFits), and acknowledged-only ones
 * go through AckOnly. Arguments are checked before anything is sent, and a refusal goes through
 * Reject.
 */
#include "DeviceProtocol.h"

#include "ByteOrder.h"
#include "SerialPort.h"

#include <cstring>
#include <optional>

namespace trelm {

namespace {

// Payload starts after the code and the length byte.
constexpr std::size_t kPayload = kFrameHeaderSize;

// Byte 2 holds the payload length. ComputeChecksum uses it to decide how many bytes to sum and
// where the checksum goes, so it must be set before the frame is sent. Lengths here reach at most
// 103, so the byte cast never truncates.
void SetPayloadLength(Frame& frame, std::size_t length) {
    frame[2] = static_cast<uint8_t>(length);
}

// Writes the name as the device expects it (ASCII letters lowered) to `at`.
void PutLoweredName(uint8_t* at, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        // Only A to Z change; every other byte is copied as it is. No terminating zero is written,
        // because the length byte in front of the name carries its size.
        at[i] = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c;
    }
}

// Length of a name that fits the device, or nothing when it is absent or too long.
bool FitName(const char* name, std::size_t& length) {
    if (name == nullptr) {
        return false;
    }
    // Scanning stops after 13 characters, so a long or unterminated-looking name is not read to
    // its end. Example: "config.txt" gives 10 and fits; a 13-character name gives 13 > 12 and is
    // refused. An empty name gives 0 and passes.
    length = strnlen(name, kMaxDeviceNameLength + 1);
    return length <= kMaxDeviceNameLength;
}

// What the reply payload of a command must hold.
struct ReplyShape {
    // The fixed length, or for data packets the length of the header before
    // their data.
    std::size_t length;
    // Payload byte 0 is the device status.
    bool hasStatus;
    // Data packets: the offset of the byte that counts the data after the
    // header; 0 for replies of a fixed length.
    std::size_t countAt;
};

// Commands not listed here, such as the acknowledged-only ones, return nothing, and ReplyFits then
// accepts a reply of any length.
std::optional<ReplyShape> ShapeOfReply(uint16_t command) {
    switch (command) {
    case WAKE_UP_DUT:
        return ReplyShape{2, false, 0};
    case GET_NV_FILE_HANDLE:
    case GET_NUMBER_OF_OPEN_NV_FILES:
    case GET_MAX_NUMBER_OF_OPEN_NV_FILES:
    case NV_FILE_EXIST:
    case NV_FILE_EXIST_EX:
        return ReplyShape{3, true, 0};
    case READ_NV_FILE:
    case GET_NV_FILE_SIZE_EX:
        return ReplyShape{7, true, 0};
    case READ_NV_FILE_DATA_PACKET:
        // Five header bytes, the fifth counting the data after them. Example: byte 4 = 100 means
        // the payload must be exactly 105 bytes.
        return ReplyShape{5, false, 4};
    case CREATE_NV_FILE:
    case CREATE_NV_FILE_STORE_FILE:
    case DELETE_NV_FILE:
    case DELETE_WRITE_PROTECTED_NV_FILE:
        return ReplyShape{1, true, 0};
    case CREATE_NV_FILE_DATA_PACKET:
        return ReplyShape{3, false, 0};
    case GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE:
    case NV_FILE_GET_SPACE_IN_USE:
    case NV_FILE_GET_ALLOCATED_NV_FILE_SPACE:
    case GET_NV_FILE_INFO_LIST:
    case GET_NV_FILE_INFO_LIST_EX:
        return ReplyShape{5, true, 0};
    case GET_NV_FILE_INFO_LIST_DATA_PACKET:
    case GET_NV_FILE_INFO_LIST_EX_DATA_PACKET:
        return ReplyShape{3, false, 2};
    case NV_FILE_GET_FILE_INFO_EX:
    case NV_FILE_GET_FILE_INFO_ALL_FILES:
    case NV_FILE_GET_FILE_INFO_ALL_FILES_EX:
        return ReplyShape{kFileInfoReplySize, true, 0};
    default:
        return std::nullopt;
    }
}

} // namespace

bool DeviceProtocol::ReplyFits(uint16_t command, std::span<const uint8_t> payload) {
    const std::optional<ReplyShape> shape = ShapeOfReply(command);
    if (!shape) {
        return true;
    }
    // An empty payload for a command with a status byte is not a refusal; it falls through and
    // fails the length check.
    if (shape->hasStatus && !payload.empty() && payload[0] != 0) {
        // A refusal: only its status byte is read, whatever follows it.
        return true;
    }
    // countAt of 0 marks a fixed length, since no data packet counts at offset 0. The size check
    // comes first so that payload[countAt] is in range. Example: for {3, false, 2}, a 10-byte
    // payload fits only if byte 2 is 7.
    if (shape->countAt != 0) {
        return payload.size() >= shape->length &&
               payload.size() == shape->length + payload[shape->countAt];
    }
    return payload.size() == shape->length;
}

// The qualified call makes construction apply the same time-outs as a later AttachPort.
DeviceProtocol::DeviceProtocol(SerialPort* port) {
    DeviceProtocol::AttachPort(port);
}

void DeviceProtocol::AttachPort(SerialPort* port) {
    FrameTransport::AttachPort(port);
    if (port != nullptr) {
        port->SetTimeouts(1000, 1000, 20000, 1000, 20000);
    }
}

Frame DeviceProtocol::Begin(uint16_t code) {
    // Clearing the mark here means ArgumentsRejected describes only the latest command. The
    // zero-filled frame gives commands with no argument a payload length of 0.
    m_argumentsRejected = false;
    Frame frame{};
    StoreU16(frame.data(), code);
    return frame;
}

bool DeviceProtocol::Reject() {
    m_argumentsRejected = true;
    return false;
}

bool DeviceProtocol::Exchange(Frame& frame, uint8_t tries) {
    // The reply carries the command code plus one, e.g. 0x1300 is answered by 0x1301.
    const auto replyCode = static_cast<uint16_t>(LoadU16(frame.data()) + 1);
    uint32_t word = NO_ACK_WORD;
    LinkStatus status = LINK_NO_ANSWER;
    const uint8_t* reply = Transact(frame, tries, word, replyCode, status);
    // Runs whether or not a reply came, so late bytes are discarded and cannot be taken as the
    // start of the next reply.
    DrainInput();
    // ReplyPayload reads the buffer that Transact filled, so this checks the reply that was just
    // accepted.
    if (reply != nullptr && !ReplyFits(LoadU16(frame.data()), ReplyPayload())) {
        // A reply shorter or longer than its command's: its fields cannot be
        // trusted, and missing bytes must never be read as zeros.
        m_status = LINK_UNEXPECTED_REPLY;
        return false;
    }
    return reply != nullptr;
}

bool DeviceProtocol::AckOnly(Frame& frame, uint8_t tries) {
    uint32_t word = NO_ACK_WORD;
    // SendFrame adds the checksum and repeats the frame up to `tries` times; no reply frame is
    // read.
    SendFrame(frame, tries, word);
    DrainInput();
    return word == ACK_WORD;
}

bool DeviceProtocol::NoArgument(uint16_t code) {
    Frame frame = Begin(code);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::NameArgument(uint16_t code, const char* fileName) {
    Frame frame = Begin(code);
    std::size_t length = 0;
    if (!FitName(fileName, length)) {
        return Reject();
    }
    // Name payloads are a length byte followed by the name, e.g. "log.txt" gives 1 + 7 = 8 payload
    // bytes.
    frame[kPayload] = static_cast<uint8_t>(length);
    PutLoweredName(frame.data() + kPayload + 1, fileName, length);
    SetPayloadLength(frame, length + 1);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::HandleArgument(uint16_t code, uint32_t fileHandle) {
    Frame frame = Begin(code);
    // Only the low 16 bits of the handle are sent.
    StoreU16(frame.data() + kPayload, static_cast<uint16_t>(fileHandle));
    SetPayloadLength(frame, 2);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::PacketNumberArgument(uint16_t code, uint32_t packetNo) {
    Frame frame = Begin(code);
    // The device counts listing packets in one byte.
    StoreU16(frame.data() + kPayload, static_cast<uint16_t>(packetNo & 0xFF));
    SetPayloadLength(frame, 2);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::WakeUpDut(uint8_t pcSwVersion, uint8_t tries) {
    Frame frame = Begin(WAKE_UP_DUT);
    frame[kPayload] = pcSwVersion;
    SetPayloadLength(frame, 1);
    return Exchange(frame, tries);
}

bool DeviceProtocol::GetNvFileHandle(const char* fileName) {
    return NameArgument(GET_NV_FILE_HANDLE, fileName);
}

bool DeviceProtocol::ReadNvFile(uint32_t fileHandle, uint16_t numBytes) {
    Frame frame = Begin(READ_NV_FILE);
    StoreU16(frame.data() + kPayload, static_cast<uint16_t>(fileHandle));
    // The payload is the handle, then the number of bytes wanted: 4 bytes in all.
    StoreU16(frame.data() + kPayload + 2, numBytes);
    SetPayloadLength(frame, 4);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::ReadNvFileDataPacket(uint32_t fileHandle, uint16_t packetNo) {
    Frame frame = Begin(READ_NV_FILE_DATA_PACKET);
    StoreU16(frame.data() + kPayload, static_cast<uint16_t>(fileHandle));
    StoreU16(frame.data() + kPayload + 2, packetNo);
    SetPayloadLength(frame, 4);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::ReadNvFileTerminateRead(uint32_t fileHandle, uint8_t tries) {
    Frame frame = Begin(READ_NV_FILE_TERMINATE_READ);
    StoreU16(frame.data() + kPayload, static_cast<uint16_t>(fileHandle));
    SetPayloadLength(frame, 2);
    // Success is only that the acknowledgement word came back; no reply frame follows.
    return AckOnly(frame, tries);
}

bool DeviceProtocol::CreateNvFile(const char* fileName, uint32_t fileSize,
                                  const TRELM_SYSTEMTIME* time, uint8_t attr,
                                  uint16_t& numPackets) {
    Frame frame = Begin(CREATE_NV_FILE);
    std::size_t length = 0;
    // The size limit keeps the size within the 16-bit field written below, and numPackets is left
    // untouched when the arguments are refused.
    if (time == nullptr || !FitName(fileName, length) || fileSize > kMaxDeviceFileSize) {
        return Reject();
    }
    // Rounds up to whole packets: 250 bytes give (250 + 99) / 100 = 3, 0 bytes give 0, and 65535
    // bytes give 656.
    numPackets = static_cast<uint16_t>((fileSize + kPacketDataSize - 1) / kPacketDataSize);

    // Layout: byte 0 name length, 1–2 size, 3–4 packet count, 5–9 hour, minute, second, day,
    // month, 10–11 year, 12 day of week, 13 attributes, then the name from byte 14.
    uint8_t* p = frame.data() + kPayload;
    p[0] = static_cast<uint8_t>(length);
    StoreU16(p + 1, static_cast<uint16_t>(fileSize));
    StoreU16(p + 3, numPackets);
    p[5] = static_cast<uint8_t>(time->wHour);
    p[6] = static_cast<uint8_t>(time->wMinute);
    p[7] = static_cast<uint8_t>(time->wSecond);
    p[8] = static_cast<uint8_t>(time->wDay);
    p[9] = static_cast<uint8_t>(time->wMonth);
    StoreU16(p + 10, time->wYear);
    p[12] = static_cast<uint8_t>(time->wDayOfWeek);
    p[13] = attr;
    PutLoweredName(p + 14, fileName, length);
    SetPayloadLength(frame, 14 + length);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::CreateNvFileDataPacket(uint16_t packetNo, uint32_t count,
                                            const uint8_t* data) {
    Frame frame = Begin(CREATE_NV_FILE_DATA_PACKET);
    // Capping count at 100 keeps the payload at 103 bytes or fewer. A count of 0 is allowed and
    // sends only the three header bytes.
    if (data == nullptr || count > kPacketDataSize) {
        return Reject();
    }
    uint8_t* p = frame.data() + kPayload;
    StoreU16(p, packetNo);
    p[2] = static_cast<uint8_t>(count);
    if (count > 0) {
        std::memcpy(p + 3, data, count);
    }
    SetPayloadLength(frame, count + 3);
    return Exchange(frame, kTries);
}

bool DeviceProtocol::CreateNvFileStoreFile(uint8_t tries) {
    // Sends no payload; the caller chooses the number of tries.
    Frame frame = Begin(CREATE_NV_FILE_STORE_FILE);
    return Exchange(frame, tries);
}

bool DeviceProtocol::GetNumberOfOpenNvFiles() {
    return NoArgument(GET_NUMBER_OF_OPEN_NV_FILES);
}

bool DeviceProtocol::GetMaxNumberOfOpenNvFiles() {
    return NoArgument(GET_MAX_NUMBER_OF_OPEN_NV_FILES);
}

bool DeviceProtocol::GetTotAllocatedNvFileBufSize() {
    return NoArgument(GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE);
}

bool DeviceProtocol::DeleteNvFile(const char* fileName) {
    return NameArgument(DELETE_NV_FILE, fileName);
}

bool DeviceProtocol::DeleteWriteProtectedNvFile(const char* fileName) {
    return NameArgument(DELETE_WRITE_PROTECTED_NV_FILE, fileName);
}

bool DeviceProtocol::NvFileExist(const char* fileName) {
    return NameArgument(NV_FILE_EXIST, fileName);
}

bool DeviceProtocol::NvFileExistEx(const char* fileName) {
    return NameArgument(NV_FILE_EXIST_EX, fileName);
}

bool DeviceProtocol::GetNvFileSizeEx(uint32_t fileHandle) {
    return HandleArgument(GET_NV_FILE_SIZE_EX, fileHandle);
}

bool DeviceProtocol::NvFileGetSpaceInUse() {
    return NoArgument(NV_FILE_GET_SPACE_IN_USE);
}

bool DeviceProtocol::GetNvFileInfoList() {
    return NoArgument(GET_NV_FILE_INFO_LIST);
}

bool DeviceProtocol::GetNvFileInfoListDataPacket(uint32_t packetNo) {
    return PacketNumberArgument(GET_NV_FILE_INFO_LIST_DATA_PACKET, packetNo);
}

bool DeviceProtocol::GetNvFileInfoListEnd() {
    Frame frame = Begin(GET_NV_FILE_INFO_LIST_END);
    // Acknowledged only, with the default kTries attempts.
    return AckOnly(frame);
}

bool DeviceProtocol::GetNvFileInfoListEx() {
    return NoArgument(GET_NV_FILE_INFO_LIST_EX);
}

bool DeviceProtocol::GetNvFileInfoListExDataPacket(uint32_t packetNo) {
    return PacketNumberArgument(GET_NV_FILE_INFO_LIST_EX_DATA_PACKET, packetNo);
}

bool DeviceProtocol::GetNvFileInfoListExEnd() {
    Frame frame = Begin(GET_NV_FILE_INFO_LIST_EX_END);
    return AckOnly(frame);
}

bool DeviceProtocol::NvFileGetFileInfoEx(uint32_t fileHandle) {
    return HandleArgument(NV_FILE_GET_FILE_INFO_EX, fileHandle);
}

bool DeviceProtocol::NvFileGetFileInfoAllFiles(const char* fileName) {
    return NameArgument(NV_FILE_GET_FILE_INFO_ALL_FILES, fileName);
}

bool DeviceProtocol::NvFileGetFileInfoAllFilesEx(uint32_t fileHandle) {
    return HandleArgument(NV_FILE_GET_FILE_INFO_ALL_FILES_EX, fileHandle);
}

bool DeviceProtocol::NvFileGetAllocatedNvFileSpace() {
    return NoArgument(NV_FILE_GET_ALLOCATED_NV_FILE_SPACE);
}

} // namespace trelm
