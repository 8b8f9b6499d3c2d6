/*
 * Emulates the device side of the line: receive() gathers incoming bytes and cuts them into frames
 * by their length byte. Each frame goes through answerFrame(), which checks it, counts it, picks
 * the first matching Fault rule and either lets that rule stand in for the answer or passes the
 * request to execute() and then bends the reply. execute() hands each known command to an on*
 * handler that works on the FileStore and on three transfer states: reads_ (one per handle),
 * create_ (a single pending creation) and lists_ (one per listing kind). The handlers run under
 * mutex_, which every public method takes.
 */
#include "devsim/Device.h"

#include "devsim/CommandTable.h"
#include "devsim/Frame.h"

#include <algorithm>
#include <cstdlib>

namespace devsim {

namespace {

// Filler byte for the extra, long and +extra faults; it is also the padding a resize fault uses.
constexpr uint8_t ExtraByte = 0xA5;

// Rounds up; perPacket must not be 0. For example, 250 bytes at 100 per packet gives (250 + 99) /
// 100 = 3 packets, and 0 bytes gives 0 packets.
std::size_t packetsFor(std::size_t bytes, std::size_t perPacket) {
    return (bytes + perPacket - 1) / perPacket;
}

// Whether a fault's action can do anything to a request of this code; a rule
// for every command ("*") passes over the requests it cannot affect.
bool applies(const Fault& fault, uint16_t code) {
    // The same check holds for targeted rules, so any rule whose action cannot touch this code is
    // skipped. The frame-shaping actions need a known command that sends a reply frame, not just
    // the ack word.
    switch (fault.action()) {
    case Fault::Action::BadChecksum:
    case Fault::Action::WrongCode:
    case Fault::Action::Short:
    case Fault::Action::Long:
        return CommandTable::known(code) && !CommandTable::ackOnly(code);
    case Fault::Action::PacketNumber:
        return CommandTable::dataPacket(code);
    case Fault::Action::Repeat:
        return code == cmd::CreateNvFileDataPacket;
    case Fault::Action::Status:
        return CommandTable::replyHasStatus(code);
    case Fault::Action::Flip:
        return code == cmd::CreateNvFileStoreFile || code == cmd::ReadNvFileDataPacket;
    case Fault::Action::Resize:
        return code == cmd::CreateNvFileStoreFile;
    // Nak, Word, Silent, HangUp, Delay, Baud, Truncate and Extra only replace or reshape the raw
    // answer, so they fit every code.
    default:
        return true;
    }
}

// Eight bytes: hour, minute, second, day, month, the year as two bytes, then the weekday. This is
// the order of the info replies and of CREATE_NV_FILE requests.
void putStamp(std::vector<uint8_t>& out, const Timestamp& ts) {
    out.push_back(ts.hour);
    out.push_back(ts.minute);
    out.push_back(ts.second);
    out.push_back(ts.day);
    out.push_back(ts.month);
    Frame::putU16(out, ts.year);
    out.push_back(ts.weekday);
}

// In listing entries the date comes before the time, each group padded to
// four bytes.
void putListStamp(std::vector<uint8_t>& out, const Timestamp& ts) {
    // Ten bytes in all: day, month, year (2 bytes), weekday and a zero byte, then hour, minute,
    // second and a zero byte.
    out.push_back(ts.day);
    out.push_back(ts.month);
    Frame::putU16(out, ts.year);
    out.push_back(ts.weekday);
    out.push_back(0);
    out.push_back(ts.hour);
    out.push_back(ts.minute);
    out.push_back(ts.second);
    out.push_back(0);
}

// Always 13 bytes: at most 12 name characters, zero-filled, so byte 13 is always a terminating
// zero even for a 12-character name.
void putName(std::vector<uint8_t>& out, const std::string& name) {
    for (std::size_t i = 0; i < 13; ++i) {
        out.push_back(i < name.size() && i < 12 ? static_cast<uint8_t>(name[i]) : 0);
    }
}

// Turns a failed add into the error text that addFile, putFile and plantFile report. Added maps to
// the empty string and is never shown.
const char* addError(FileStore::AddResult result) {
    switch (result) {
    case FileStore::AddResult::Added:
        return "";
    case FileStore::AddResult::IllegalName:
        return "illegal device file name (1 to 12 characters in 8.3 form)";
    case FileStore::AddResult::TooLarge:
        return "file larger than 65535 bytes";
    case FileStore::AddResult::Exists:
        return "a file of that name exists";
    case FileStore::AddResult::TooManyFiles:
        return "the store holds its largest number of files";
    case FileStore::AddResult::NoSpace:
        return "not enough space in the store";
    }
    return "";
}

} // namespace

// The store's limits follow the configuration from the start; setConfig keeps them in step later.
Device::Device(DeviceConfig config) : config_(config) {
    store_.setLimits(config_.maxFiles, config_.maxTotalBytes);
}

// --- the line ---------------------------------------------------------------

std::vector<Exchange> Device::receive(std::span<const uint8_t> bytes) {
    // Every entry point takes mutex_, so requests from the pty thread and calls from a test thread
    // are handled one at a time.
    std::lock_guard lock(mutex_);
    bytesIn_ += bytes.size();
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    std::vector<Exchange> exchanges;
    std::size_t pos = 0;
    // The header is complete, so the length byte at offset 2 is there to read. The whole frame is
    // that byte plus Frame::Overhead, so a frame with a 5-byte payload needs 5 + Frame::Overhead
    // bytes before it is cut off.
    while (rx_.size() - pos >= Frame::HeaderSize) {
        const std::size_t length = rx_[pos + 2] + Frame::Overhead;
        // A frame that is still incomplete stays in rx_ for the next call. If its length byte is
        // wrong, only discardPartialFrame() clears it.
        if (rx_.size() - pos < length) {
            break;
        }
        std::vector<uint8_t> frame(rx_.begin() + static_cast<std::ptrdiff_t>(pos),
                                   rx_.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
        // The length byte alone decides the frame boundary. A frame with a bad checksum is still
        // consumed whole and answered with NAK, so the bytes after it are read as the next frame.
        exchanges.push_back(handleFrame(std::move(frame)));
        // Counts the answer as sent, including any +extra bytes, even when a delay or baud fault
        // changes when it goes out.
        bytesOut_ += exchanges.back().answer.size();
    }
    // Drops the used bytes in one step after the loop instead of once per frame.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(pos));
    return exchanges;
}

// Joins the answers only. The delay, baud and hang-up details of each Exchange are lost, so
// callers that need timing use receive().
std::vector<uint8_t> Device::process(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    for (const Exchange& e : receive(bytes)) {
        out.insert(out.end(), e.answer.begin(), e.answer.end());
    }
    return out;
}

// Used when the line has been quiet too long: the stray bytes of a broken frame would otherwise
// become the start of the next request.
void Device::discardPartialFrame() {
    std::lock_guard lock(mutex_);
    rx_.clear();
}

std::size_t Device::pendingBytes() const {
    std::lock_guard lock(mutex_);
    return rx_.size();
}

Exchange Device::handleFrame(std::vector<uint8_t> frame) {
    const Fault* fault = nullptr;
    Exchange ex = answerFrame(std::move(frame), fault);
    // A silent or hang-up fault leaves the answer empty and so gets no trailing bytes; a NAK or
    // any other answer does.
    if (fault != nullptr && !ex.answer.empty()) {
        ex.answer.insert(ex.answer.end(), fault->trailing(), ExtraByte);
    }
    return ex;
}

Exchange Device::answerFrame(std::vector<uint8_t> frame, const Fault*& fault) {
    Exchange ex;
    // The request is logged before it is checked, so requestLog() also holds frames that fail
    // validation.
    ex.request = frame;
    log_.push_back(frame);
    if (!Frame::valid(frame)) {
        // Bad frames raise neither the per-code count nor the total, so they never shift the WHEN
        // occurrences that fault rules match.
        ++badFrames_;
        Frame::putWord(ex.answer, NakWord);
        return ex;
    }
    const uint16_t code = Frame::code(frame);
    // occurrence counts requests of this code (1, 2, …) and total counts every valid frame.
    // Targeted rules match against the first, "*" rules against the second.
    const uint64_t occurrence = ++counts_[code];
    const uint64_t total = ++validFrames_;
    fault = findFault(code, occurrence, total);
    // Nak is only a placeholder when no rule hit; every use below checks fault first.
    const auto action = fault != nullptr ? fault->action() : Fault::Action::Nak;

    // Faults that stand in for the whole answer: the device did not take the
    // request in, so it is not carried out.
    if (fault != nullptr) {
        switch (action) {
        case Fault::Action::Silent:
            return ex;
        case Fault::Action::HangUp:
            ex.hangUp = true;
            return ex;
        case Fault::Action::Nak:
            Frame::putWord(ex.answer, NakWord);
            return ex;
        case Fault::Action::Word:
            Frame::putWord(ex.answer, static_cast<uint16_t>(fault->value()));
            return ex;
        // Delay and Baud only change how the answer is sent, so the command still runs and is
        // answered normally.
        case Fault::Action::Delay:
            ex.delayMs = static_cast<uint32_t>(fault->value());
            break;
        case Fault::Action::Baud:
            ex.baud = static_cast<uint32_t>(fault->value());
            break;
        default:
            break;
        }
    }

    const Reply reply = execute(code, Frame::payload(frame), fault);
    // Unknown codes and malformed or out-of-order requests come back as not known and get a NAK
    // instead of the ack word.
    if (!reply.known) {
        Frame::putWord(ex.answer, NakWord);
        return ex;
    }
    Frame::putWord(ex.answer, AckWord);
    // Ack-only commands end here, with just the ack word.
    if (reply.hasFrame) {
        uint16_t replyCode = reply.code;
        if (fault != nullptr && action == Fault::Action::WrongCode) {
            // A value of -1 means no code was given, so the reply carries the request code itself
            // rather than the usual code + 1.
            replyCode = fault->value() < 0 ? code : static_cast<uint16_t>(fault->value());
        }
        std::vector<uint8_t> payload = reply.payload;
        if (fault != nullptr && action == Fault::Action::Short) {
            // A complete, valid frame that simply holds too little.
            payload.resize(
                payload.size() -
                std::min<std::size_t>(static_cast<std::size_t>(fault->value()), payload.size()));
        }
        // The padding is capped so the payload never passes Frame::MaxPayload. For example, a
        // 250-byte payload with long:10 gains only MaxPayload - 250 bytes.
        if (fault != nullptr && action == Fault::Action::Long) {
            const std::size_t room =
                Frame::MaxPayload - std::min(payload.size(), Frame::MaxPayload);
            payload.insert(payload.end(),
                           std::min<std::size_t>(static_cast<std::size_t>(fault->value()), room),
                           ExtraByte);
        }
        std::vector<uint8_t> bytes = Frame::build(replyCode, payload);
        if (fault != nullptr && action == Fault::Action::BadChecksum) {
            // The checksum sits in the last two bytes, low byte first. Adding 1 wraps at 16 bits,
            // so 0xFFFF becomes 0x0000.
            const std::size_t at = bytes.size() - 2;
            const auto wrong = static_cast<uint16_t>(Frame::u16(bytes, at) + 1);
            bytes[at] = static_cast<uint8_t>(wrong & 0xFF);
            bytes[at + 1] = static_cast<uint8_t>(wrong >> 8);
        }
        ex.answer.insert(ex.answer.end(), bytes.begin(), bytes.end());
    }
    // Cuts the whole answer, ack word included. With a cut at least as long as the answer, nothing
    // is sent at all.
    if (fault != nullptr && action == Fault::Action::Truncate) {
        const auto cut =
            std::min<std::size_t>(static_cast<std::size_t>(fault->value()), ex.answer.size());
        ex.answer.resize(ex.answer.size() - cut);
    }
    if (fault != nullptr && action == Fault::Action::Extra) {
        ex.answer.insert(ex.answer.end(), static_cast<std::size_t>(fault->value()), ExtraByte);
    }
    return ex;
}

// Rules are tried in the order they were added, and the first one that both hits and applies
// decides.
const Fault* Device::findFault(uint16_t code, uint64_t occurrence, uint64_t total) const {
    for (const Fault& f : faults_) {
        const bool hit = f.target() ? (*f.target() == code && f.hits(occurrence)) : f.hits(total);
        if (hit && applies(f, code)) {
            return &f;
        }
    }
    return nullptr;
}

// Shared by every request: it refuses codes outside the command table before looking at any fault.
Device::Reply Device::execute(uint16_t code, std::span<const uint8_t> payload, const Fault* fault) {
    if (!CommandTable::known(code)) {
        return refused();
    }
    // A status fault answers before the handler runs, so the command has no effect on the store or
    // on the open transfers.
    if (fault != nullptr && fault->action() == Fault::Action::Status) {
        return statusOnly(code, static_cast<uint8_t>(fault->value()));
    }
    switch (code) {
    case cmd::WakeUpDut:
        return onWakeUp();
    case cmd::GetNvFileHandle:
        return onGetHandle(code, payload);
    case cmd::ReadNvFile:
        return onReadOpen(code, payload);
    case cmd::ReadNvFileDataPacket:
        return onReadPacket(code, payload, fault);
    case cmd::ReadNvFileTerminateRead:
        return onReadTerminate(payload);
    case cmd::CreateNvFile:
        return onCreate(code, payload);
    case cmd::CreateNvFileDataPacket:
        return onCreatePacket(code, payload, fault);
    case cmd::CreateNvFileStoreFile:
        return onStore(code, fault);
    case cmd::DeleteNvFile:
        return onDelete(code, payload, false);
    case cmd::DeleteWriteProtectedNvFile:
        return onDelete(code, payload, true);
    case cmd::NvFileExist:
        return onExist(code, payload, false);
    case cmd::NvFileExistEx:
        return onExist(code, payload, true);
    case cmd::GetNvFileSizeEx:
        return onFileSize(code, payload);
    case cmd::GetNvFileInfoList:
        return onListOpen(code, false);
    case cmd::GetNvFileInfoListEx:
        return onListOpen(code, true);
    case cmd::GetNvFileInfoListDataPacket:
    case cmd::GetNvFileInfoListExDataPacket:
        return onListPacket(code, payload, fault);
    case cmd::GetNvFileInfoListEnd:
    case cmd::GetNvFileInfoListExEnd:
        return onListEnd(code);
    case cmd::NvFileGetFileInfoEx:
        return onInfoByHandle(code, payload, false);
    case cmd::NvFileGetFileInfoAllFilesEx:
        return onInfoByHandle(code, payload, true);
    case cmd::NvFileGetFileInfoAllFiles:
        return onInfoByName(code, payload);
    default:
        // The remaining known codes go to onStatistic, which refuses any code that is not one of
        // its statistics.
        return onStatistic(code);
    }
}

// --- replies ----------------------------------------------------------------

Device::Reply Device::statusOnly(uint16_t code, uint8_t statusByte) const {
    // A refusal keeps the reply's usual length, its fields zero.
    Reply r;
    // A reply code is always the request code + 1, here and in every handler.
    r.code = static_cast<uint16_t>(code + 1);
    // The payload is at least one byte so the status always has a place; statusOnly(code,
    // status::Ok) also serves as the base that handlers resize and fill.
    r.payload.assign(std::max<std::size_t>(CommandTable::replyLength(code), 1), 0);
    r.payload[0] = statusByte;
    return r;
}

Device::Reply Device::onWakeUp() {
    Reply r;
    r.code = cmd::WakeUpDut + 1;
    // The two info values are taken from the current configuration at each wake-up.
    r.payload = {config_.infoValue1, config_.infoValue2};
    return r;
}

// The first byte must equal the number of name bytes after it. For example, {3, 'A', 'b', 'C'}
// gives "abc", while {4, 'a'} gives nullopt. The name is lowered before any lookup.
std::optional<std::string> Device::nameArgument(std::span<const uint8_t> payload) {
    if (payload.empty() || payload[0] != payload.size() - 1) {
        return std::nullopt;
    }
    return FileStore::lowered(
        std::string(reinterpret_cast<const char*>(payload.data() + 1), payload.size() - 1));
}

Device::Reply Device::onGetHandle(uint16_t code, std::span<const uint8_t> payload) {
    const auto name = nameArgument(payload);
    if (!name) {
        return refused();
    }
    // An empty name ({0}) gets through nameArgument but fails here, since a legal name has 1 to 12
    // characters.
    if (!FileStore::legalName(*name)) {
        return statusOnly(code, status::IllegalFilename);
    }
    const NvFile* file = store_.find(*name); // hidden files too
    if (file == nullptr) {
        return statusOnly(code, status::NoneExistingFilename);
    }
    Reply r = statusOnly(code, status::Ok);
    // Keeps only the status byte, then appends the 2-byte handle.
    r.payload.resize(1);
    Frame::putU16(r.payload, file->handle);
    return r;
}

Device::Reply Device::onExist(uint16_t code, std::span<const uint8_t> payload, bool seeHidden) {
    const auto name = nameArgument(payload);
    if (!name) {
        return refused();
    }
    if (!FileStore::legalName(*name)) {
        return statusOnly(code, status::IllegalFilename);
    }
    const NvFile* file = store_.find(*name);
    Reply r = statusOnly(code, status::Ok);
    // Byte 2 of the reply holds the answer; a hidden file counts as absent for the plain
    // NV_FILE_EXIST.
    r.payload[2] = file != nullptr && (seeHidden || !file->hidden()) ? 1 : 0;
    return r;
}

Device::Reply Device::onDelete(uint16_t code, std::span<const uint8_t> payload,
                               bool writeProtectedToo) {
    const auto name = nameArgument(payload);
    if (!name) {
        return refused();
    }
    if (!FileStore::legalName(*name)) {
        return statusOnly(code, status::IllegalFilename);
    }
    const NvFile* file = store_.find(*name);
    if (file == nullptr) {
        return statusOnly(code, status::NoneExistingFilename);
    }
    // Only the write-protected delete removes a read-only file; the plain delete reports it as
    // protected and leaves it.
    if (file->readOnly() && !writeProtectedToo) {
        return statusOnly(code, status::FileWriteProtected);
    }
    store_.remove(*name);
    return statusOnly(code, status::Ok);
}

Device::Reply Device::onFileSize(uint16_t code, std::span<const uint8_t> payload) {
    // Reply: status, the handle echoed, then the data size as 4 bytes.
    if (payload.size() < 2) {
        return refused();
    }
    const uint16_t handle = Frame::u16(payload, 0);
    const NvFile* file = store_.byHandle(handle);
    if (file == nullptr) {
        return statusOnly(code, status::FileHandleUnknown);
    }
    Reply r = statusOnly(code, status::Ok);
    r.payload.resize(1);
    Frame::putU16(r.payload, handle);
    Frame::putU32(r.payload, static_cast<uint32_t>(file->data.size()));
    return r;
}

// 47 bytes: status, handle (2), size (4), created (8), modified (8), attributes (2), the reported
// size value (4), the reported value or 0 (4), a zero byte and the 13-byte name.
std::vector<uint8_t> Device::infoPayload(const NvFile& file) const {
    std::vector<uint8_t> p;
    p.push_back(status::Ok);
    Frame::putU16(p, file.handle);
    Frame::putU32(p, static_cast<uint32_t>(file.data.size()));
    putStamp(p, file.created);
    putStamp(p, file.modified);
    Frame::putU16(p, file.attributes);
    Frame::putU32(p, file.reportedSizeValue());
    Frame::putU32(p, file.reportedValue.value_or(0));
    p.push_back(0);
    putName(p, file.name);
    return p;
}

Device::Reply Device::onInfoByHandle(uint16_t code, std::span<const uint8_t> payload,
                                     bool seeHidden) {
    if (payload.size() < 2) {
        return refused();
    }
    const NvFile* file = store_.byHandle(Frame::u16(payload, 0));
    if (file == nullptr) {
        return statusOnly(code, status::FileHandleUnknown);
    }
    // A hidden file reached by handle looks like a missing name unless the all-files variant asks.
    if (file->hidden() && !seeHidden) {
        return statusOnly(code, status::NoneExistingFilename);
    }
    Reply r;
    r.code = static_cast<uint16_t>(code + 1);
    r.payload = infoPayload(*file);
    return r;
}

Device::Reply Device::onInfoByName(uint16_t code, std::span<const uint8_t> payload) {
    const auto name = nameArgument(payload);
    if (!name) {
        return refused();
    }
    if (!FileStore::legalName(*name)) {
        return statusOnly(code, status::IllegalFilename);
    }
    // Sees hidden files: a copy of a hidden file from the device asks for its
    // time stamps by name.
    const NvFile* file = store_.find(*name);
    if (file == nullptr) {
        return statusOnly(code, status::NoneExistingFilename);
    }
    Reply r;
    r.code = static_cast<uint16_t>(code + 1);
    r.payload = infoPayload(*file);
    return r;
}

Device::Reply Device::onReadOpen(uint16_t code, std::span<const uint8_t> payload) {
    // The request holds the handle and the number of bytes wanted, 2 bytes each.
    if (payload.size() < 4) {
        return refused();
    }
    const uint16_t handle = Frame::u16(payload, 0);
    const uint16_t wanted = Frame::u16(payload, 2);
    const NvFile* file = store_.byHandle(handle);
    if (file == nullptr) {
        return statusOnly(code, status::FileHandleUnknown);
    }
    // The read works on the file as it is now; a later delete or change does
    // not disturb it.
    const std::size_t bytes = std::min<std::size_t>(wanted, file->data.size());
    // Opening a read again on the same handle replaces its snapshot.
    ReadFlow& flow = reads_[handle];
    flow.data.assign(file->data.begin(), file->data.begin() + static_cast<std::ptrdiff_t>(bytes));
    Reply r = statusOnly(code, status::Ok);
    r.payload.resize(1);
    Frame::putU16(r.payload, handle);
    Frame::putU16(r.payload, static_cast<uint16_t>(bytes));
    // Reply: status, handle, the byte count granted and the packet count.
    Frame::putU16(r.payload, static_cast<uint16_t>(packetsFor(bytes, PacketSize)));
    return r;
}

Device::Reply Device::onReadPacket(uint16_t code, std::span<const uint8_t> payload,
                                   const Fault* fault) {
    if (payload.size() < 4) {
        return refused();
    }
    const uint16_t handle = Frame::u16(payload, 0);
    const uint16_t packet = Frame::u16(payload, 2);
    const auto it = reads_.find(handle);
    if (it == reads_.end()) {
        // Also the answer after READ_NV_FILE_TERMINATE_READ has closed the handle.
        return refused(); // no read open on that handle
    }
    const std::vector<uint8_t>& data = it->second.data;
    const std::size_t offset = std::size_t{packet} * PacketSize;
    // A packet number past the end gives an empty packet (count 0) instead of a refusal.
    const std::size_t count = offset < data.size() ? std::min(PacketSize, data.size() - offset) : 0;
    const bool renumber = fault != nullptr && fault->action() == Fault::Action::PacketNumber;
    Reply r;
    r.code = static_cast<uint16_t>(code + 1);
    Frame::putU16(r.payload, handle);
    // Payload: handle, packet number, count byte, then the data, so the data starts 5 bytes in.
    Frame::putU16(r.payload, renumber ? fault->packetNumber(packet) : packet);
    r.payload.push_back(static_cast<uint8_t>(count));
    r.payload.insert(r.payload.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + count));
    // Data read wrongly from the store: the packet (and its checksum) is
    // whole, but one of its bytes differs from the file.
    if (fault != nullptr && fault->action() == Fault::Action::Flip && count > 0) {
        // Points into the data part: byte value of the packet, or its last byte when value is past
        // the end. The checksum is computed afterwards in Frame::build, so it matches the altered
        // byte.
        const std::size_t at = r.payload.size() - count +
                               std::min(static_cast<std::size_t>(fault->value()), count - 1);
        r.payload[at] = static_cast<uint8_t>(~r.payload[at]);
    }
    return r;
}

Device::Reply Device::onReadTerminate(std::span<const uint8_t> payload) {
    if (payload.size() < 2) {
        return refused();
    }
    // Closing a handle with no read open is acknowledged just the same.
    reads_.erase(Frame::u16(payload, 0));
    return acknowledgedOnly();
}

Device::Reply Device::onCreate(uint16_t code, std::span<const uint8_t> payload) {
    // The request holds the name length, the size (2 bytes), two bytes not read, the timestamp
    // (8), the attribute byte, then the name from byte 14. The first byte must equal the name's
    // length exactly.
    if (payload.size() < 14 || payload[0] != payload.size() - 14) {
        return refused();
    }
    // A new creation replaces one that was never stored.
    create_.reset();
    NvFile file;
    file.name = FileStore::lowered(
        std::string(reinterpret_cast<const char*>(payload.data() + 14), payload[0]));
    const uint16_t size = Frame::u16(payload, 1);
    Timestamp ts;
    ts.hour = payload[5];
    ts.minute = payload[6];
    ts.second = payload[7];
    ts.day = payload[8];
    ts.month = payload[9];
    ts.year = Frame::u16(payload, 10);
    ts.weekday = payload[12];
    file.created = ts;
    file.modified = ts;
    file.attributes = payload[13];
    switch (store_.canAdd(file.name, size)) {
    case FileStore::AddResult::IllegalName:
        return statusOnly(code, status::IllegalFilename);
    case FileStore::AddResult::Exists:
        return statusOnly(code, status::ExistingFilename);
    case FileStore::AddResult::TooManyFiles:
    case FileStore::AddResult::NoSpace:
    case FileStore::AddResult::TooLarge:
        // Too many files, no space and a file that is too large all report the same status.
        return statusOnly(code, status::MaxNumFilesExceeded);
    case FileStore::AddResult::Added:
        break;
    }
    // The file is zero-filled to its full size, and packets later overwrite it in place.
    file.data.assign(size, 0);
    create_ = CreateFlow{std::move(file), 0, 0};
    return statusOnly(code, status::Ok);
}

Device::Reply Device::onCreatePacket(uint16_t code, std::span<const uint8_t> payload,
                                     const Fault* fault) {
    // The request holds the packet number (2 bytes) and a count byte that must match the data
    // bytes that follow. Without a pending creation the request is refused.
    if (!create_ || payload.size() < 3 || payload[2] != payload.size() - 3) {
        return refused();
    }
    CreateFlow& flow = *create_;
    const uint16_t packet = Frame::u16(payload, 0);
    const std::size_t count = payload[2];
    const std::size_t size = flow.file.data.size();
    const std::size_t packets = packetsFor(size, PacketSize);
    const bool repeat = fault != nullptr && fault->action() == Fault::Action::Repeat;

    // Only the packet asked for, with the bytes it must hold, is taken; for
    // anything else the device asks for its packet again.
    if (!repeat && flow.nextPacket < packets && packet == flow.nextPacket) {
        const std::size_t offset = std::size_t{packet} * PacketSize;
        // Only the last packet may be shorter. With P = PacketSize, a file of 2P + 1 bytes takes
        // packets 0 and 1 of P bytes each, then packet 2 of 1 byte; any other count leaves the
        // packet untaken.
        if (count == std::min(PacketSize, size - offset)) {
            std::copy(payload.begin() + 3, payload.end(),
                      flow.file.data.begin() + static_cast<std::ptrdiff_t>(offset));
            flow.received += count;
            ++flow.nextPacket;
        }
    }
    // An empty file has 0 packets and is complete before any packet arrives.
    const bool complete = flow.nextPacket >= packets;
    // A repeat fault echoes the packet that was sent, so the client is asked for it again.
    // Otherwise the reply names the next packet still wanted, which also covers duplicates and
    // out-of-order packets.
    uint16_t next = repeat ? packet : flow.nextPacket;
    if (fault != nullptr && fault->action() == Fault::Action::PacketNumber) {
        next = fault->packetNumber(next);
    }
    Reply r;
    r.code = static_cast<uint16_t>(code + 1);
    Frame::putU16(r.payload, next);
    // The completion flag stays 0 under a repeat fault, even when everything has arrived.
    r.payload.push_back(complete && !repeat ? 1 : 0);
    return r;
}

Device::Reply Device::onStore(uint16_t code, const Fault* fault) {
    if (!create_) {
        return statusOnly(code, status::FileIsNotOpen);
    }
    // The creation is taken out before the checks, so each store attempt ends it, whether it
    // succeeds or fails.
    CreateFlow flow = std::move(*create_);
    create_.reset();
    if (flow.nextPacket < packetsFor(flow.file.data.size(), PacketSize)) {
        return statusOnly(code, status::WriteError); // incomplete: discarded
    }
    // A store that goes wrong without the device noticing: one byte of the
    // kept data differs from what arrived.
    std::vector<uint8_t>& data = flow.file.data;
    if (fault != nullptr && fault->action() == Fault::Action::Flip && !data.empty()) {
        // Inverts byte value, or the last byte of a shorter file. An empty file is left as it is.
        const std::size_t at = std::min(static_cast<std::size_t>(fault->value()), data.size() - 1);
        data[at] = static_cast<uint8_t>(~data[at]);
    }
    // A store that keeps another length than what arrived.
    if (fault != nullptr && fault->action() == Fault::Action::Resize) {
        // A larger size pads with 0xA5 and a smaller one cuts the file. Because the store then
        // adds the file under its limits, a large resize can end in the failure status below.
        data.resize(static_cast<std::size_t>(fault->value()), 0xA5);
    }
    // The store checks again here: a file of that name added since CREATE_NV_FILE makes this fail
    // with ExistingFilename.
    switch (store_.add(std::move(flow.file))) {
    case FileStore::AddResult::Added:
        return statusOnly(code, status::Ok);
    case FileStore::AddResult::Exists:
        return statusOnly(code, status::ExistingFilename);
    case FileStore::AddResult::IllegalName:
        return statusOnly(code, status::IllegalFilename);
    default:
        return statusOnly(code, status::MaxNumFilesExceeded);
    }
}

Device::ListFlow& Device::listFlow(uint16_t code) {
    // Codes at or above GetNvFileInfoListEx use slot 1 and all lower codes slot 0, so a plain
    // listing and an extended listing can run side by side.
    return lists_[code >= cmd::GetNvFileInfoListEx ? 1 : 0];
}

Device::Reply Device::onListOpen(uint16_t code, bool seeHidden) {
    ListFlow& flow = listFlow(code);
    // Opening restarts the listing from the store as it is now; the data is a snapshot, like a
    // read.
    flow = ListFlow{};
    flow.open = true;
    uint16_t count = 0;
    for (const NvFile& f : store_.files()) {
        if (f.hidden() && !seeHidden) {
            continue;
        }
        ++count;
        std::vector<uint8_t>& d = flow.data;
        // Each entry is 48 bytes: size (4), name (13), a zero byte, created (10), modified (10),
        // attributes (2), then two 4-byte values.
        Frame::putU32(d, static_cast<uint32_t>(f.data.size()));
        putName(d, f.name);
        d.push_back(0);
        putListStamp(d, f.created);
        putListStamp(d, f.modified);
        Frame::putU16(d, f.attributes);
        Frame::putU32(d, f.reportedSizeValue());
        Frame::putU32(d, f.reportedValue.value_or(0));
    }
    // Clamped again because setConfig accepts any listPacketSize. For example, 3 entries (144
    // bytes) at 100 bytes per packet make 2 packets.
    const std::size_t perPacket = std::clamp<std::size_t>(config_.listPacketSize, 1, 252);
    flow.packets = static_cast<uint16_t>(
        std::min<std::size_t>(packetsFor(flow.data.size(), perPacket), 0xFFFF));
    Reply r = statusOnly(code, status::Ok);
    r.payload.resize(1);
    Frame::putU16(r.payload, count);
    Frame::putU16(r.payload, flow.packets);
    return r;
}

Device::Reply Device::onListPacket(uint16_t code, std::span<const uint8_t> payload,
                                   const Fault* fault) {
    ListFlow& flow = listFlow(code);
    if (!flow.open || payload.size() < 2) {
        return refused();
    }
    // The request carries only the low 8 bits of the packet number: take the
    // packet with those low bits nearest to the one expected next.
    const uint8_t low = payload[0];
    const int expected = flow.expected;
    // Example: with expected = 257 and low = 0x00, base is 256, and 256 is picked from 0, 256 and
    // 512. With low = 0xFF, base is 511, and 255 (two away from 257) beats 511.
    const int base = (expected & ~0xFF) | low;
    int packet = base;
    int best = -1;
    for (int candidate : {base - 256, base, base + 256}) {
        if (candidate < 0 || candidate >= flow.packets) {
            continue;
        }
        if (best < 0 || std::abs(candidate - expected) < std::abs(best - expected)) {
            best = candidate;
        }
    }
    // If no candidate is a real packet, base is used as it stands and expected does not move; its
    // offset lies past the data, so the packet comes back empty.
    if (best >= 0) {
        packet = best;
        flow.expected = static_cast<uint16_t>(packet + 1);
    }
    const std::size_t perPacket = std::clamp<std::size_t>(config_.listPacketSize, 1, 252);
    const std::size_t offset = static_cast<std::size_t>(packet) * perPacket;
    const std::size_t count =
        offset < flow.data.size() ? std::min(perPacket, flow.data.size() - offset) : 0;
    uint16_t reported = static_cast<uint16_t>(packet);
    if (fault != nullptr && fault->action() == Fault::Action::PacketNumber) {
        reported = fault->packetNumber(reported);
    }
    Reply r;
    r.code = static_cast<uint16_t>(code + 1);
    Frame::putU16(r.payload, reported);
    // The count byte fits because perPacket is at most 252.
    r.payload.push_back(static_cast<uint8_t>(count));
    r.payload.insert(r.payload.end(), flow.data.begin() + static_cast<std::ptrdiff_t>(offset),
                     flow.data.begin() + static_cast<std::ptrdiff_t>(offset + count));
    return r;
}

Device::Reply Device::onListEnd(uint16_t code) {
    // Also closes a listing that was never opened; it is always acknowledged.
    listFlow(code) = ListFlow{};
    return acknowledgedOnly();
}

Device::Reply Device::onStatistic(uint16_t code) {
    // Reply: status, then a 2- or 4-byte value depending on the statistic.
    Reply r = statusOnly(code, status::Ok);
    r.payload.resize(1);
    switch (code) {
    case cmd::GetNumberOfOpenNvFiles:
        Frame::putU16(r.payload, openFilesLocked());
        break;
    case cmd::GetMaxNumberOfOpenNvFiles:
        Frame::putU16(r.payload, config_.maxOpenFiles);
        break;
    case cmd::GetTotAllocatedNvFileBufSize:
        Frame::putU32(r.payload, config_.totalBufferSize);
        break;
    case cmd::NvFileGetSpaceInUse:
        Frame::putU32(r.payload, store_.spaceInUse());
        break;
    case cmd::NvFileGetAllocatedNvFileSpace:
        // The allocated space reported is the configured capacity, which is also the store's byte
        // limit.
        Frame::putU32(r.payload, config_.maxTotalBytes);
        break;
    default:
        return refused();
    }
    return r;
}

uint16_t Device::openFilesLocked() const {
    // Counts every open read and the pending creation. NvFileGetSpaceInUse and the store limits
    // have no bearing on it.
    return static_cast<uint16_t>(reads_.size() + (create_ ? 1 : 0));
}

// --- configuration and store ---------------------------------------------------

DeviceConfig Device::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void Device::setConfig(const DeviceConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
    // Changing the limits leaves files that are already over them in place; they only stop new
    // additions.
    store_.setLimits(config_.maxFiles, config_.maxTotalBytes);
}

void Device::setLineBaud(uint32_t baud) {
    std::lock_guard lock(mutex_);
    config_.lineBaud = baud;
}

// Applies the store limits, as a creation over the line does.
bool Device::addFile(NvFile file, std::string* error) {
    std::lock_guard lock(mutex_);
    const auto result = store_.add(std::move(file));
    if (result != FileStore::AddResult::Added && error != nullptr) {
        *error = addError(result);
    }
    return result == FileStore::AddResult::Added;
}

// Ignores the limits and replaces a file of the same name; the trelm-devsim program uses it for
// --store and --seed files.
bool Device::putFile(NvFile file, std::string* error) {
    std::lock_guard lock(mutex_);
    const auto result = store_.put(std::move(file));
    if (result != FileStore::AddResult::Added && error != nullptr) {
        *error = addError(result);
    }
    return result == FileStore::AddResult::Added;
}

bool Device::plantFile(NvFile file, std::string* error) {
    std::lock_guard lock(mutex_);
    // Also accepts names the device rule rejects, so a store can hold files no client could
    // create.
    const auto result = store_.put(std::move(file), true);
    if (result != FileStore::AddResult::Added && error != nullptr) {
        *error = addError(result);
    }
    return result == FileStore::AddResult::Added;
}

bool Device::removeFile(std::string_view name) {
    std::lock_guard lock(mutex_);
    return store_.remove(name);
}

void Device::clearFiles() {
    std::lock_guard lock(mutex_);
    store_.clear();
}

// Returns a copy taken under the lock, so the caller's file cannot change while requests are
// served.
std::optional<NvFile> Device::file(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const NvFile* f = store_.find(name);
    if (f == nullptr) {
        return std::nullopt;
    }
    return *f;
}

std::vector<NvFile> Device::files() const {
    std::lock_guard lock(mutex_);
    return store_.files();
}

std::optional<uint16_t> Device::handleOf(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const NvFile* f = store_.find(name);
    if (f == nullptr) {
        return std::nullopt;
    }
    return f->handle;
}

bool Device::setAttributes(std::string_view name, uint16_t attributes) {
    std::lock_guard lock(mutex_);
    NvFile* f = store_.find(name);
    if (f != nullptr) {
        f->attributes = attributes;
    }
    return f != nullptr;
}

bool Device::setReportedSize(std::string_view name, std::optional<uint32_t> value) {
    std::lock_guard lock(mutex_);
    NvFile* f = store_.find(name);
    if (f != nullptr) {
        f->reportedSize = value;
    }
    return f != nullptr;
}

bool Device::setReportedValue(std::string_view name, uint32_t value) {
    std::lock_guard lock(mutex_);
    NvFile* f = store_.find(name);
    if (f != nullptr) {
        f->reportedValue = value;
    }
    return f != nullptr;
}

uint16_t Device::openFiles() const {
    std::lock_guard lock(mutex_);
    return openFilesLocked();
}

// --- faults and counters ----------------------------------------------------

void Device::addFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

// Parsing needs no lock; only adding the rule locks. The new rule goes last, so earlier rules win
// when several hit.
bool Device::addFault(std::string_view text, std::string* error) {
    auto fault = Fault::parse(text, error);
    if (!fault) {
        return false;
    }
    addFault(*fault);
    return true;
}

void Device::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Fault> Device::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

uint64_t Device::requestCount(uint16_t code) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
}

std::map<uint16_t, uint64_t> Device::requestCounts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

uint64_t Device::badFrames() const {
    std::lock_guard lock(mutex_);
    return badFrames_;
}

uint64_t Device::bytesIn() const {
    std::lock_guard lock(mutex_);
    return bytesIn_;
}

uint64_t Device::bytesOut() const {
    std::lock_guard lock(mutex_);
    return bytesOut_;
}

std::vector<std::vector<uint8_t>> Device::requestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Clearing validFrames_ and counts_ makes WHEN occurrences count from 1 again. The fault rules,
// files and open transfers are kept.
void Device::resetCounters() {
    std::lock_guard lock(mutex_);
    counts_.clear();
    validFrames_ = 0;
    badFrames_ = 0;
    bytesIn_ = 0;
    bytesOut_ = 0;
    log_.clear();
}

} // namespace devsim
