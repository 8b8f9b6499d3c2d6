/*
 * Defines the byte format of the requests and answers between a link and its helper process, and
 * frames them over a file descriptor. Each message is a QDataStream at a fixed version, led by one
 * byte for its Kind; the request builders and Answer overloads write the body, and the matching
 * readers check the kind and that every field was there. Send prefixes the body with a four-byte
 * little-endian length and Receive reads one such frame back, so both ends exchange whole
 * messages. Library records travel as raw byte copies of their structs.
 */
#include "LinkWire.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Both processes must write and read with the same stream version so that every field is encoded
// alike on either side.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

// A stream that writes a message of `kind`.
class Writer {
public:
    explicit Writer(LinkWire::Kind kind) : stream(&bytes, QIODevice::WriteOnly) {
        stream.setVersion(kStreamVersion);
        // The kind goes first as one byte, which is what KindOf reads at offset 0.
        stream << static_cast<quint8>(kind);
    }
    QDataStream& operator()() { return stream; }
    QByteArray Bytes() const { return bytes; }

private:
    QByteArray bytes;
    QDataStream stream;
};

// A stream that reads a message after checking that it is of `kind`.
class Reader {
public:
    Reader(const QByteArray& message, LinkWire::Kind kind) : stream(message) {
        stream.setVersion(kStreamVersion);
        quint8 found = 0;
        stream >> found;
        // A message that is too short or of another kind leaves right false, and Ok then reports
        // failure whatever the later reads give.
        right = stream.status() == QDataStream::Ok && found == static_cast<quint8>(kind);
    }
    QDataStream& operator()() { return stream; }
    // The message was of the kind, and every field was there.
    bool Ok() const { return right && stream.status() == QDataStream::Ok; }

private:
    QDataStream stream;
    bool right = false;
};

// Put and Take write and read the three call values in the same order, each as a 32-bit number.
void Put(QDataStream& out, const LinkCalls::CallResult& call) {
    out << quint32(call.result) << quint32(call.deviceError) << quint32(call.linkStatus);
}

void Take(QDataStream& in, LinkCalls::CallResult& call) {
    quint32 result = 0;
    quint32 deviceError = 0;
    quint32 linkStatus = 0;
    in >> result >> deviceError >> linkStatus;
    // Take assigns even after a failed read, so every caller checks the Reader's Ok afterwards.
    call.result = result;
    call.deviceError = deviceError;
    call.linkStatus = linkStatus;
}

// The record is sent byte for byte, so both processes need the same layout of the struct.
template <typename Record> QByteArray BytesOf(const Record& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(Record));
}

template <typename Record> bool RecordOf(const QByteArray& bytes, Record& record) {
    // A byte array of any other length is refused rather than copied in part.
    if (bytes.size() != static_cast<qsizetype>(sizeof(Record))) {
        return false;
    }
    std::memcpy(&record, bytes.constData(), sizeof(Record));
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A write interrupted by a signal is retried; any other error or a zero-byte write ends
        // the send as failed.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero bytes means the other end has closed; a frame cut off this way is
        // reported as failed rather than returned short.
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool LinkWire::Send(int fd, const QByteArray& message) {
    // Example: a 300-byte message goes out as the bytes 2C 01 00 00 followed by its 300 bytes.
    const auto size = static_cast<std::uint32_t>(message.size());
    const unsigned char length[4] = {static_cast<unsigned char>(size & 0xFFu),
                                     static_cast<unsigned char>((size >> 8) & 0xFFu),
                                     static_cast<unsigned char>((size >> 16) & 0xFFu),
                                     static_cast<unsigned char>((size >> 24) & 0xFFu)};
    QByteArray framed(reinterpret_cast<const char*>(length), 4);
    framed += message;
    return WriteAll(fd, framed.constData(), static_cast<std::size_t>(framed.size()));
}

std::optional<QByteArray> LinkWire::Receive(int fd) {
    unsigned char length[4] = {};
    if (!ReadAll(fd, reinterpret_cast<char*>(length), sizeof length)) {
        return std::nullopt;
    }
    const std::uint32_t size = std::uint32_t(length[0]) | (std::uint32_t(length[1]) << 8) |
                               (std::uint32_t(length[2]) << 16) | (std::uint32_t(length[3]) << 24);
    // Every Writer message holds at least the kind byte, so a zero length cannot be one of them;
    // lengths above MaxMessage are refused before anything is allocated.
    if (size == 0 || size > MaxMessage) {
        return std::nullopt;
    }
    QByteArray message(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!ReadAll(fd, message.data(), size)) {
        return std::nullopt;
    }
    return message;
}

std::optional<LinkWire::Kind> LinkWire::KindOf(const QByteArray& message) {
    if (message.isEmpty()) {
        return std::nullopt;
    }
    // The byte is converted as it stands, without checking that it names a known kind.
    return static_cast<Kind>(static_cast<std::uint8_t>(message.at(0)));
}

QByteArray LinkWire::Request(Kind kind) {
    return Writer(kind).Bytes();
}

QByteArray LinkWire::OpenRequest(std::uint32_t port, const QByteArray& mode) {
    Writer out(Kind::Open);
    out() << quint32(port) << mode;
    return out.Bytes();
}

bool LinkWire::ReadOpenRequest(const QByteArray& message, std::uint32_t& port, QByteArray& mode) {
    Reader in(message, Kind::Open);
    quint32 number = 0;
    in() >> number >> mode;
    port = number;
    return in.Ok();
}

QByteArray LinkWire::NameRequest(Kind kind, const QByteArray& name, std::uint32_t number) {
    Writer out(kind);
    out() << name << quint32(number);
    return out.Bytes();
}

bool LinkWire::ReadNameRequest(const QByteArray& message, QByteArray& name, std::uint32_t& number) {
    // The kind is taken from the message itself, so this reader accepts any kind that carries a
    // name and a number.
    const std::optional<Kind> kind = KindOf(message);
    if (!kind) {
        return false;
    }
    Reader in(message, *kind);
    quint32 value = 0;
    in() >> name >> value;
    number = value;
    return in.Ok();
}

QByteArray LinkWire::PairRequest(Kind kind, const QByteArray& first, const QByteArray& second) {
    Writer out(kind);
    out() << first << second;
    return out.Bytes();
}

bool LinkWire::ReadPairRequest(const QByteArray& message, QByteArray& first, QByteArray& second) {
    // As for name requests, any kind with two byte arrays is accepted here.
    const std::optional<Kind> kind = KindOf(message);
    if (!kind) {
        return false;
    }
    Reader in(message, *kind);
    in() >> first >> second;
    return in.Ok();
}

QByteArray LinkWire::ProgressMessage(int total, int done) {
    Writer out(Kind::Progress);
    out() << qint32(total) << qint32(done);
    return out.Bytes();
}

bool LinkWire::ReadProgress(const QByteArray& message, int& total, int& done) {
    Reader in(message, Kind::Progress);
    qint32 all = 0;
    qint32 count = 0;
    in() >> all >> count;
    total = all;
    done = count;
    return in.Ok();
}

QByteArray LinkWire::GoOnMessage(bool goOn) {
    Writer out(Kind::GoOn);
    // QDataStream writes the bool as a single byte.
    out() << goOn;
    return out.Bytes();
}

bool LinkWire::ReadGoOn(const QByteArray& message, bool& goOn) {
    Reader in(message, Kind::GoOn);
    in() >> goOn;
    return in.Ok();
}

QByteArray LinkWire::Answer(const LinkCalls::CallResult& call) {
    Writer out(Kind::Answer);
    Put(out(), call);
    return out.Bytes();
}

QByteArray LinkWire::Answer(const LinkCalls::OpenResult& open) {
    Writer out(Kind::Answer);
    Put(out(), open.call);
    out() << quint32(open.foundPort) << open.foundPortKnown;
    return out.Bytes();
}

QByteArray LinkWire::Answer(const LinkCalls::Listing& listing) {
    // The scalar fields come first, then the number of records, then each record as a
    // length-prefixed byte array; ReadAnswer reads them back in exactly this order.
    Writer out(Kind::Answer);
    out() << quint32(listing.result) << listing.deviceAnswered << quint32(listing.infoValue1)
          << quint32(listing.infoValue2) << listing.listed << quint32(listing.count)
          << quint32(listing.deviceError) << quint32(listing.linkStatus)
          << quint32(listing.records.size());
    for (const TRELM_FILE_INFO& record : listing.records) {
        out() << BytesOf(record);
    }
    return out.Bytes();
}

QByteArray LinkWire::Answer(const LinkCalls::ExistsResult& exists) {
    Writer out(Kind::Answer);
    Put(out(), exists.call);
    out() << quint32(exists.exists);
    return out.Bytes();
}

QByteArray LinkWire::Answer(const LinkCalls::StatisticsResult& statistics) {
    Writer out(Kind::Answer);
    Put(out(), statistics.call);
    out() << BytesOf(statistics.statistics);
    return out.Bytes();
}

bool LinkWire::ReadAnswer(const QByteArray& message, LinkCalls::CallResult& call) {
    Reader in(message, Kind::Answer);
    Take(in(), call);
    return in.Ok();
}

bool LinkWire::ReadAnswer(const QByteArray& message, LinkCalls::OpenResult& open) {
    Reader in(message, Kind::Answer);
    Take(in(), open.call);
    quint32 found = 0;
    in() >> found >> open.foundPortKnown;
    open.foundPort = found;
    return in.Ok();
}

bool LinkWire::ReadAnswer(const QByteArray& message, LinkCalls::Listing& listing) {
    Reader in(message, Kind::Answer);
    quint32 result = 0;
    quint32 value1 = 0;
    quint32 value2 = 0;
    quint32 count = 0;
    quint32 deviceError = 0;
    quint32 linkStatus = 0;
    quint32 records = 0;
    // deviceAnswered and listed are read straight into the listing, so a failed read may leave
    // them changed even though the answer is refused.
    in() >> result >> listing.deviceAnswered >> value1 >> value2 >> listing.listed >> count >>
        deviceError >> linkStatus >> records;
    // Bounding the record count by what one frame could hold keeps an oversized count from
    // reserving a huge vector before any record is read.
    if (!in.Ok() || records > MaxMessage / sizeof(TRELM_FILE_INFO)) {
        return false;
    }
    listing.result = result;
    listing.infoValue1 = value1;
    listing.infoValue2 = value2;
    listing.count = count;
    listing.deviceError = deviceError;
    listing.linkStatus = linkStatus;
    listing.records.clear();
    listing.records.reserve(records);
    for (quint32 i = 0; i < records; ++i) {
        QByteArray bytes;
        in() >> bytes;
        TRELM_FILE_INFO record{};
        // Each record must arrive whole and with the exact struct size; one record that does not
        // fails the whole answer.
        if (!in.Ok() || !RecordOf(bytes, record)) {
            return false;
        }
        listing.records.push_back(record);
    }
    return true;
}

bool LinkWire::ReadAnswer(const QByteArray& message, LinkCalls::ExistsResult& exists) {
    Reader in(message, Kind::Answer);
    Take(in(), exists.call);
    quint32 value = 0;
    in() >> value;
    exists.exists = value;
    return in.Ok();
}

bool LinkWire::ReadAnswer(const QByteArray& message, LinkCalls::StatisticsResult& statistics) {
    Reader in(message, Kind::Answer);
    Take(in(), statistics.call);
    QByteArray bytes;
    in() >> bytes;
    // The statistics answer fails both on a short stream and on a struct of the wrong size.
    return in.Ok() && RecordOf(bytes, statistics.statistics);
}
