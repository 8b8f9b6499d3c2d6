/*
 * Turns the bytes of protocol exchanges into readable one-line descriptions and appends them to a
 * trace file. DescribeFrame checks that a frame is complete and finds its row in kCommands; a
 * reply is found by its code minus one. It decodes the payload through the row's Layout in Fields,
 * then adds notes for a payload shorter than the layout needs and for a wrong checksum. Start
 * opens the file named by TRELM_TRACE and writes a header line. WriteLine then appends each line
 * under the mutex of the single TraceFile, timed against the line before it.
 */
#include "Trace.h"

#include "ByteOrder.h"
#include "Debug.h"
#include "DeviceProtocol.h"
#include "FrameTransport.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm {

namespace {

// How the payload of a request or a reply is laid out.
enum class Layout {
    None,          // no payload
    PcSwVersion,   // u8
    Name,          // name argument: length byte, characters
    Handle,        // u16 handle
    HandleCount,   // u16 handle, u16 byte count
    HandlePacket,  // u16 handle, u16 packet number
    Create,        // the CREATE_NV_FILE record
    CreatePacket,  // u16 packet number, u8 count, data
    ListPacket,    // u16 packet number (low 8 bits)
    WakeUpReply,   // two device-information bytes
    Status,        // status byte only
    StatusHandle,  // status, u16 handle
    StatusCount16, // status, u16 count
    StatusSize32,  // status, u32 size
    Exists,        // status, unused byte, existence flag
    SizeEx,        // status, 2 unused bytes, u32 size
    ReadOpen,      // status, 2 unused bytes, u16 bytes, u16 packets
    ReadPacket,    // 2 unused bytes, u16 packet number, u8 count, data
    CreateNext,    // u16 next packet, u8 completion flag
    ListOpen,      // status, u16 files, u16 packets
    ListData,      // u16 packet number, u8 count, data
    FileInfo,      // the file-information record
};

// One row per protocol command: its request code, the name printed for it, and how its request and
// reply payloads are decoded.
struct Command {
    uint16_t code;
    const char* name;
    Layout request;
    const char* requestField; // the protocol's name of the request field, where there is one
    Layout reply;             // Layout::None: acknowledged only
};

// Searched linearly by FindCommand. FindReplied takes each reply code to be its request code plus
// one, so rows are matched to replies only through that pairing. requestField is nullptr only on
// rows whose request layout prints no field name (None, Create, CreatePacket).
constexpr Command kCommands[] = {
    {WAKE_UP_DUT, "WAKE_UP_DUT", Layout::PcSwVersion, "PcSwVersion", Layout::WakeUpReply},
    {GET_NV_FILE_HANDLE, "GET_NV_FILE_HANDLE", Layout::Name, "Filename", Layout::StatusHandle},
    {READ_NV_FILE, "READ_NV_FILE", Layout::HandleCount, "Filehandle", Layout::ReadOpen},
    {READ_NV_FILE_DATA_PACKET, "READ_NV_FILE_DATA_PACKET", Layout::HandlePacket, "FileHandle",
     Layout::ReadPacket},
    {READ_NV_FILE_TERMINATE_READ, "READ_NV_FILE_TERMINATE_READ", Layout::Handle, "FileHandle",
     Layout::None},
    {CREATE_NV_FILE, "CREATE_NV_FILE", Layout::Create, nullptr, Layout::Status},
    {CREATE_NV_FILE_DATA_PACKET, "CREATE_NV_FILE_DATA_PACKET", Layout::CreatePacket, nullptr,
     Layout::CreateNext},
    {CREATE_NV_FILE_STORE_FILE, "CREATE_NV_FILE_STORE_FILE", Layout::None, nullptr, Layout::Status},
    {GET_NUMBER_OF_OPEN_NV_FILES, "GET_NUMBER_OF_OPEN_NV_FILES", Layout::None, nullptr,
     Layout::StatusCount16},
    {GET_MAX_NUMBER_OF_OPEN_NV_FILES, "GET_MAX_NUMBER_OF_OPEN_NV_FILES", Layout::None, nullptr,
     Layout::StatusCount16},
    {GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE, "GET_TOT_ALLOCATED_NV_FILE_BUF_SIZE", Layout::None,
     nullptr, Layout::StatusSize32},
    {DELETE_NV_FILE, "DELETE_NV_FILE", Layout::Name, "FileName", Layout::Status},
    {DELETE_WRITE_PROTECTED_NV_FILE, "DELETE_WRITE_PROTECTED_NV_FILE", Layout::Name, "FileName",
     Layout::Status},
    {NV_FILE_EXIST, "NV_FILE_EXIST", Layout::Name, "FileName", Layout::Exists},
    {NV_FILE_EXIST_EX, "NV_FILE_EXIST_EX", Layout::Name, "FileName", Layout::Exists},
    {GET_NV_FILE_SIZE_EX, "GET_NV_FILE_SIZE_EX", Layout::Handle, "FileHandle", Layout::SizeEx},
    {NV_FILE_GET_SPACE_IN_USE, "NV_FILE_GET_SPACE_IN_USE", Layout::None, nullptr,
     Layout::StatusSize32},
    {GET_NV_FILE_INFO_LIST, "GET_NV_FILE_INFO_LIST", Layout::None, nullptr, Layout::ListOpen},
    {GET_NV_FILE_INFO_LIST_DATA_PACKET, "GET_NV_FILE_INFO_LIST_DATA_PACKET", Layout::ListPacket,
     "PacketNo", Layout::ListData},
    {GET_NV_FILE_INFO_LIST_END, "GET_NV_FILE_INFO_LIST_END", Layout::None, nullptr, Layout::None},
    {GET_NV_FILE_INFO_LIST_EX, "GET_NV_FILE_INFO_LIST_EX", Layout::None, nullptr, Layout::ListOpen},
    {GET_NV_FILE_INFO_LIST_EX_DATA_PACKET, "GET_NV_FILE_INFO_LIST_EX_DATA_PACKET",
     Layout::ListPacket, "PacketNo", Layout::ListData},
    {GET_NV_FILE_INFO_LIST_EX_END, "GET_NV_FILE_INFO_LIST_EX_END", Layout::None, nullptr,
     Layout::None},
    {NV_FILE_GET_FILE_INFO_EX, "NV_FILE_GET_FILE_INFO_EX", Layout::Handle, "Filehandle",
     Layout::FileInfo},
    {NV_FILE_GET_FILE_INFO_ALL_FILES, "NV_FILE_GET_FILE_INFO_ALL_FILES", Layout::Name, "Filename",
     Layout::FileInfo},
    {NV_FILE_GET_FILE_INFO_ALL_FILES_EX, "NV_FILE_GET_FILE_INFO_ALL_FILES_EX", Layout::Handle,
     "Filehandle", Layout::FileInfo},
    {NV_FILE_GET_ALLOCATED_NV_FILE_SPACE, "NV_FILE_GET_ALLOCATED_NV_FILE_SPACE", Layout::None,
     nullptr, Layout::StatusSize32},
};

// The position of each name is the status value it stands for, so status 4 prints the fifth entry.
// DeviceErrorName returns "unknown" for any value at or past the end.
constexpr const char* kDeviceErrorNames[] = {
    "TRELM_DEVICE_ERROR_NO_ERROR",
    "TRELM_DEVICE_ERROR_FLASH_BUSY",
    "TRELM_DEVICE_ERROR_NO_ID_FOUND",
    "TRELM_DEVICE_ERROR_NO_FREE_ID_FOUND",
    "TRELM_DEVICE_ERROR_READ_ERROR",
    "TRELM_DEVICE_ERROR_WRITE_ERROR",
    "TRELM_DEVICE_ERROR_DELETE_ERROR",
    "TRELM_DEVICE_ERROR_END_OF_FILE_REACHED",
    "TRELM_DEVICE_ERROR_START_OF_FILE_REACHED",
    "TRELM_DEVICE_ERROR_MAX_NUM_FILES_EXCEEDED",
    "TRELM_DEVICE_ERROR_FILE_HANDLE_UNKNOWN",
    "TRELM_DEVICE_ERROR_FILE_WRITE_PROTECTED",
    "TRELM_DEVICE_ERROR_ILLEGAL_FILENAME",
    "TRELM_DEVICE_ERROR_ILLEGAL_SOURCE_FILENAME",
    "TRELM_DEVICE_ERROR_ILLEGAL_DESTINATION_FILENAME",
    "TRELM_DEVICE_ERROR_EXISTING_FILENAME",
    "TRELM_DEVICE_ERROR_NONE_EXISTING_FILENAME",
    "TRELM_DEVICE_ERROR_FILE_IS_OPEN",
    "TRELM_DEVICE_ERROR_FILE_IS_NOT_OPEN",
    "TRELM_DEVICE_ERROR_FILE_IS_WRITE_PROTECTED",
    "TRELM_DEVICE_ERROR_COULD_NOT_DELETE_FILE",
    "TRELM_DEVICE_ERROR_COULD_NOT_LOCATE_SOURCE_FILE",
    "TRELM_DEVICE_ERROR_COULD_NOT_CREATE_DESTINATION_FILE",
    "TRELM_DEVICE_ERROR_COULD_NOT_SET_WRITE_POINTER",
    "TRELM_DEVICE_ERROR_COULD_NOT_ACCEPT_WRITE_POINTER_OFFSET",
    "TRELM_DEVICE_ERROR_MEM_ALLOCATION_ERROR",
    "TRELM_DEVICE_ERROR_COULD_NOT_MOVE_FILEPOINTER",
    "TRELM_DEVICE_ERROR_MAX_ERROR",
};

// The first row with a matching code wins; the result is nullptr when none matches.
const Command* FindCommand(uint16_t code) {
    for (const Command& command : kCommands) {
        if (command.code == code) {
            return &command;
        }
    }
    return nullptr;
}

// The command a reply code answers: the one whose code is one less and which
// has a reply frame at all.
const Command* FindReplied(uint16_t replyCode) {
    // Commands with a Layout::None reply are only acknowledged, so they are excluded; otherwise a
    // frame whose code is one above them would be named as their reply.
    const Command* command = FindCommand(static_cast<uint16_t>(replyCode - 1));
    return (command != nullptr && command->reply != Layout::None) ? command : nullptr;
}

// The printf attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* fmt, ...) {
    char buffer[256];
    std::va_list args;
    va_start(args, fmt);
    // Output longer than 255 characters is cut off, because the buffer also holds the terminator.
    // A negative result (an encoding error) yields an empty string.
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

// A device text in double quotes, with anything unprintable as \xNN.
std::string Quoted(std::span<const uint8_t> text) {
    std::string out = "\"";
    for (const uint8_t c : text) {
        // Quote and backslash are escaped so the closing quote stays unambiguous. For example,
        // bytes 41 22 0A print as "A\"\x0A".
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += Format("\\x%02X", c);
        }
    }
    return out + "\"";
}

// The name argument: a length byte and that many characters.
std::string NameArgument(const char* field, std::span<const uint8_t> payload) {
    // The printed text is capped at the characters actually present. For example, payload 05 41 42
    // gives declared 5 and present 2, prints "AB", and adds the length note. The subspan starts at
    // 0 for an empty payload so its offset never passes the end.
    const std::size_t declared = LoadU8(payload, 0);
    const std::size_t present = payload.empty() ? 0 : payload.size() - 1;
    std::string text =
        std::string(field) + "=" +
        Quoted(payload.subspan(payload.empty() ? 0 : 1, declared < present ? declared : present));
    if (declared != present) {
        text += Format(" [length byte %zu, %zu characters follow]", declared, present);
    }
    return text;
}

std::string StatusText(std::span<const uint8_t> payload) {
    const uint8_t status = LoadU8(payload, 0);
    // The status is printed both as a number and by its device error name.
    return Format("status=%u (%s)", status, Trace::DeviceErrorName(status));
}

// A device time stamp of a file-information reply: hh mm ss DD MM YY(2) WD.
std::string Stamp(std::span<const uint8_t> payload, std::size_t at) {
    // The fields are reordered into year-month-day hour:minute:second/weekday. Each stamp spans 8
    // bytes because the year is a u16 at offset 5 and the weekday is at 7. FileInfo places the two
    // stamps at 7 and 15.
    return Format("%04u-%02u-%02u %02u:%02u:%02u/%u", LoadU16(payload, at + 5),
                  LoadU8(payload, at + 4), LoadU8(payload, at + 3), LoadU8(payload, at + 0),
                  LoadU8(payload, at + 1), LoadU8(payload, at + 2), LoadU8(payload, at + 7));
}

// The file name of a file-information reply: up to 13 bytes, zero-terminated.
std::string InfoName(std::span<const uint8_t> payload) {
    // The name begins at offset 34, after the fixed fields. A payload that ends at or before it
    // prints an empty name.
    constexpr std::size_t kAt = 34;
    constexpr std::size_t kSize = 13;
    if (payload.size() <= kAt) {
        return "\"\"";
    }
    std::span<const uint8_t> name = payload.subspan(kAt);
    if (name.size() > kSize) {
        name = name.first(kSize);
    }
    std::size_t length = 0;
    // The scan stops at the first zero or after 13 bytes, so a name that fills all 13 bytes
    // without a terminator still prints whole.
    while (length < name.size() && name[length] != 0) {
        ++length;
    }
    return Quoted(name.first(length));
}

// The payload bytes a layout reads; a shorter payload reads zeros.
std::size_t NeededBytes(Layout layout) {
    // The count is the fixed part of the payload that Fields decodes. For example, SizeEx reads a
    // u32 at offset 3, so it needs 7 bytes. For Name and Create only the fixed part is counted;
    // their variable text is capped to what is present where it is printed.
    switch (layout) {
    case Layout::None:
        return 0;
    case Layout::PcSwVersion:
    case Layout::Name:
    case Layout::Status:
        return 1;
    case Layout::Handle:
    case Layout::ListPacket:
    case Layout::WakeUpReply:
        return 2;
    case Layout::StatusHandle:
    case Layout::StatusCount16:
    case Layout::Exists:
    case Layout::CreatePacket:
    case Layout::CreateNext:
    case Layout::ListData:
        return 3;
    case Layout::HandleCount:
    case Layout::HandlePacket:
        return 4;
    case Layout::StatusSize32:
    case Layout::ListOpen:
    case Layout::ReadPacket:
        return 5;
    case Layout::SizeEx:
    case Layout::ReadOpen:
        return 7;
    case Layout::Create:
        return 14;
    case Layout::FileInfo:
        return 34;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// field is the request-field name from the table. Replies pass nullptr, and none of the reply
// layouts reads it.
std::string Fields(Layout layout, const char* field, std::span<const uint8_t> p) {
    switch (layout) {
    case Layout::None:
        return {};
    case Layout::PcSwVersion:
        return Format("%s=%u", field, LoadU8(p, 0));
    case Layout::Name:
        return NameArgument(field, p);
    case Layout::Handle:
        return Format("%s=%u", field, LoadU16(p, 0));
    case Layout::HandleCount:
        return Format("%s=%u NumBytes=%u", field, LoadU16(p, 0), LoadU16(p, 2));
    case Layout::HandlePacket:
        return Format("%s=%u PacketNo=%u", field, LoadU16(p, 0), LoadU16(p, 2));
    case Layout::Create: {
        const std::size_t nameLength = LoadU8(p, 0);
        // The name characters begin at offset 14 and are capped to the bytes present, as in
        // NameArgument. The trailing space in the format separates Attr from FileName.
        const std::size_t available = p.size() > 14 ? p.size() - 14 : 0;
        return Format("FileSize=%u NumPackets=%u hh=%u mm=%u ss=%u DD=%u MM=%u YY=%u WD=%u "
                      "Attr=0x%02X ",
                      LoadU16(p, 1), LoadU16(p, 3), LoadU8(p, 5), LoadU8(p, 6), LoadU8(p, 7),
                      LoadU8(p, 8), LoadU8(p, 9), LoadU16(p, 10), LoadU8(p, 12), LoadU8(p, 13)) +
               "FileName=" +
               Quoted(p.subspan(p.size() > 14 ? 14 : p.size(),
                                nameLength < available ? nameLength : available));
    }
    case Layout::CreatePacket:
        return Format("PacketNo=%u count=%u", LoadU16(p, 0), LoadU8(p, 2));
    case Layout::ListPacket:
        return Format("%s=%u", field, LoadU16(p, 0));
    case Layout::WakeUpReply:
        return Format("info1=%u info2=%u", LoadU8(p, 0), LoadU8(p, 1));
    case Layout::Status:
        return StatusText(p);
    case Layout::StatusHandle:
        return StatusText(p) + Format(" FileHandle=%u", LoadU16(p, 1));
    case Layout::StatusCount16:
        return StatusText(p) + Format(" count=%u", LoadU16(p, 1));
    case Layout::StatusSize32:
        return StatusText(p) + Format(" size=%u", LoadU32(p, 1));
    case Layout::Exists:
        return StatusText(p) + Format(" exists=%u", LoadU8(p, 2));
    case Layout::SizeEx:
        return StatusText(p) + Format(" size=%u", LoadU32(p, 3));
    case Layout::ReadOpen:
        return StatusText(p) + Format(" NumBytes=%u NumPackets=%u", LoadU16(p, 3), LoadU16(p, 5));
    case Layout::ReadPacket:
        // The packet number sits after the two unused leading bytes, so it is read at offset 2,
        // not 0.
        return Format("PacketNo=%u count=%u", LoadU16(p, 2), LoadU8(p, 4));
    case Layout::CreateNext:
        return Format("NextPacketNo=%u complete=%u", LoadU16(p, 0), LoadU8(p, 2));
    case Layout::ListOpen:
        return StatusText(p) + Format(" files=%u NumPackets=%u", LoadU16(p, 1), LoadU16(p, 3));
    case Layout::ListData:
        return Format("PacketNo=%u count=%u", LoadU16(p, 0), LoadU8(p, 2));
    case Layout::FileInfo:
        // Offsets: status 0, handle 1, size 3, created stamp 7, modified stamp 15, attributes 23,
        // then two u32 values at 25 and 29, and the name from 34.
        return StatusText(p) +
               Format(" FileHandle=%u size=%u created=", LoadU16(p, 1), LoadU32(p, 3)) +
               Stamp(p, 7) + " modified=" + Stamp(p, 15) +
               Format(" Attr=0x%04X ReportedSize=%u ReportedValue=%u name=", LoadU16(p, 23),
                      LoadU32(p, 25), LoadU32(p, 29)) +
               InfoName(p);
    }
    return {};
}

// Name and fields of a complete frame, or what is wrong with it.
std::string DescribeFrame(const uint8_t* frame, std::size_t received, bool isRequest) {
    // A frame counts as complete only when it holds a header and a checksum and at least as many
    // bytes as its own length says. The short-circuit ensures FrameLength reads the header only
    // after those bytes are known to be present.
    if (frame == nullptr || received < kFrameHeaderSize + kChecksumSize ||
        received < FrameLength(frame)) {
        // expected is 0 when even the header is missing, and that chooses the "at least" wording.
        const std::size_t expected =
            (frame != nullptr && received >= kFrameHeaderSize) ? FrameLength(frame) : 0;
        std::string text = isRequest ? "request cut short" : "incomplete reply";
        if (expected > 0) {
            return text + Format(" (%zu of %zu bytes)", received, expected);
        }
        return text +
               Format(" (%zu of at least %zu bytes)", received, kFrameHeaderSize + kChecksumSize);
    }

    const uint16_t code = LoadU16(frame);
    // frame[2] is the payload length byte; the bytes from kFrameHeaderSize onward are the payload.
    const std::span<const uint8_t> payload(frame + kFrameHeaderSize, frame[2]);
    std::string text;
    Layout layout = Layout::None;
    if (isRequest) {
        const Command* command = FindCommand(code);
        if (command == nullptr) {
            text = Format("unknown command 0x%04X", code);
        } else {
            text = command->name;
            layout = command->request;
            const std::string fields = Fields(layout, command->requestField, payload);
            if (!fields.empty()) {
                text += " " + fields;
            }
        }
    } else {
        // A reply is named after the command it answers and decoded with that command's reply
        // layout.
        const Command* command = FindReplied(code);
        if (command == nullptr) {
            text = Format("reply with unknown code 0x%04X", code);
        } else {
            text = std::string(command->name) + " reply";
            layout = command->reply;
            const std::string fields = Fields(layout, nullptr, payload);
            if (!fields.empty()) {
                text += " " + fields;
            }
        }
    }
    // The decoded text is kept even when the payload is short; this note marks that the layout
    // wanted more bytes than arrived.
    if (payload.size() < NeededBytes(layout)) {
        text += Format(" [payload of %zu bytes is too short]", payload.size());
    }
    if (!FrameTransport::VerifyChecksum(frame)) {
        // The expected value shown is the wrapping 16-bit sum of every header and payload byte.
        // The received checksum is the u16 that follows the payload.
        const std::size_t covered = kFrameHeaderSize + frame[2];
        uint16_t sum = 0;
        for (std::size_t i = 0; i < covered; ++i) {
            sum = static_cast<uint16_t>(sum + frame[i]);
        }
        text += Format(" [checksum 0x%04X wrong, expected 0x%04X]", LoadU16(frame + covered), sum);
    }
    return text;
}

// Process-wide trace state. The mutex serialises WriteLine. fd stays -1 until Start succeeds.
// previous is the time of the last line written, used for the elapsed-time column.
struct TraceFile {
    std::mutex mutex;
    int fd = -1;
    std::chrono::steady_clock::time_point previous;
};

TraceFile& File() {
    // A function-local static is initialised once, on first use, even when several threads call at
    // the same moment.
    static TraceFile file;
    return file;
}

// Loops over partial writes and retries when a signal interrupts one. Any other error, or a write
// of zero bytes, drops the rest of the text without a report.
void WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

const char* Trace::DeviceErrorName(uint32_t status) {
    constexpr std::size_t kCount = sizeof kDeviceErrorNames / sizeof kDeviceErrorNames[0];
    return status < kCount ? kDeviceErrorNames[status] : "unknown";
}

// For example, bytes 0A FF become "0A FF". A null or empty buffer gives "-" so the hex column is
// never blank. The reserve covers two digits and a separator per byte.
std::string Trace::Hex(const uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count == 0) {
        return "-";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string Trace::DescribeRequest(const uint8_t* frame, std::size_t length, std::size_t written) {
    std::string text = DescribeFrame(frame, length, true);
    // When written is below length, the send ended early, and the note records how far it got.
    if (written < length) {
        text += Format(" [write failed after %zu of %zu bytes]", written, length);
    }
    return text;
}

std::string Trace::DescribeAcknowledgement(const uint8_t* bytes, std::size_t received) {
    // The acknowledgement is a single 16-bit word, so fewer than two bytes cannot be decoded.
    if (bytes == nullptr || received < 2) {
        return Format("no acknowledgement word (%zu of 2 bytes)", received);
    }
    const uint16_t word = LoadU16(bytes);
    if (word == ACK_WORD) {
        return "ACK_WORD";
    }
    if (word == NAK_WORD) {
        return "NAK_WORD";
    }
    return Format("unrecognised word 0x%04X", word);
}

std::string Trace::DescribeReply(const uint8_t* frame, std::size_t received) {
    return DescribeFrame(frame, received, false);
}

std::string Trace::DescribeDiscarded(std::size_t count) {
    // For example, a count of 1 prints "1 byte" and a count of 3 prints "3 bytes".
    return Format("discarded late input (%zu byte%s)", count, count == 1 ? "" : "s");
}

// Returns false when TRELM_TRACE is unset or empty, or when the path cannot be opened as a regular
// file. On success it writes a header line and sets the time base for the first elapsed value.
bool Trace::Start() {
    const char* path = std::getenv("TRELM_TRACE");
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    TraceFile& file = File();
    // Opened without waiting (a fifo that nobody reads fails with ENXIO
    // instead of holding up the first exchange) and never through a link
    // (one planted in a shared folder would point the trace at another
    // user's file); only a regular file is written. An existing file keeps
    // its owner and mode.
    file.fd = ::open(
        path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0644);
    // ELOOP is the error O_NOFOLLOW gives when the path is a symbolic link, so it gets its own
    // message.
    if (file.fd < 0) {
        DebugPrint("Trace: cannot open '%s': %s\n", path,
                   errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return false;
    }
    struct stat info {};
    // A device or fifo that opened anyway is rejected here, and fd is reset to -1 so later writes
    // go nowhere.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        DebugPrint("Trace: '%s' is not a regular file\n", path);
        ::close(file.fd);
        file.fd = -1;
        return false;
    }
    // O_NONBLOCK was wanted only for the open, so it is cleared and later writes block normally.
    // If fcntl fails, the flag stays set.
    if (const int flags = ::fcntl(file.fd, F_GETFL); flags >= 0) {
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime_r fails, when stays empty and the header line still prints.
    char when[32] = "";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    }
    WriteAll(file.fd, Format("# trelm protocol trace, process %ld, started %s\n",
                             static_cast<long>(::getpid()), when));
    file.previous = std::chrono::steady_clock::now();
    return true;
}

void Trace::WriteLine(const char* direction, const uint8_t* bytes, std::size_t count,
                      const std::string& text) {
    TraceFile& file = File();
    // The lock also covers reading and updating previous, so each elapsed value measures from the
    // line written just before it, whichever thread wrote that line.
    std::lock_guard<std::mutex> lock(file.mutex);
    const auto now = std::chrono::steady_clock::now();
    // Elapsed time is in milliseconds with three decimals, for example +1.250ms.
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - file.previous).count();
    file.previous = now;
    // One write per line, so that lines of processes sharing the file stay whole.
    WriteAll(file.fd,
             Format("%s +%.3fms ", direction, elapsedMs) + Hex(bytes, count) + " | " + text + "\n");
}

} // namespace trelm
