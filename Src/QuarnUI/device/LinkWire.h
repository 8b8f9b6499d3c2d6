#pragma once

#include "LinkCalls.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// The messages between a device link and its helper process (WorkerCalls
// and LinkWorker), over a local stream socket. A message is its length in
// four bytes (little-endian) and that many bytes: its kind, then its fields
// in QDataStream form. The two ends are the same build of the program, so
// the library's records travel as their bytes.
class LinkWire {
public:
    enum class Kind : std::uint8_t {
        // Requests, from the link.
        Open = 1,
        ReadListing = 2,
        FileExists = 3,
        DeleteFile = 4,
        CopyToDevice = 5,
        CopyFromDevice = 6,
        Statistics = 7,
        Release = 8,
        // From the helper: the answer to the request, and a copy's progress.
        Answer = 10,
        Progress = 11,
        // From the link: whether the copy goes on after a progress message.
        GoOn = 20,
    };

    // The largest message either end takes: a listing of the most files a
    // device reports, with room to spare.
    static constexpr std::uint32_t MaxMessage = 16u * 1024u * 1024u;

    // Writes one message whole (continuing short writes, through EINTR).
    static bool Send(int fd, const QByteArray& message);
    // Reads one message whole; nullopt when the other end has gone, the
    // read failed, or the length is out of bounds.
    static std::optional<QByteArray> Receive(int fd);

    // The kind of a message; nullopt when it has none.
    static std::optional<Kind> KindOf(const QByteArray& message);

    // Building and reading the messages. A reader answers false for a
    // message of another kind or with missing fields.
    static QByteArray Request(Kind kind);
    static QByteArray OpenRequest(std::uint32_t port, const QByteArray& mode);
    static bool ReadOpenRequest(const QByteArray& message, std::uint32_t& port, QByteArray& mode);
    // A request with one name or path and a number (FileExists, DeleteFile,
    // CopyToDevice, ReadListing: the number is the flag or the attributes).
    static QByteArray NameRequest(Kind kind, const QByteArray& name, std::uint32_t number);
    static bool ReadNameRequest(const QByteArray& message, QByteArray& name, std::uint32_t& number);
    static QByteArray PairRequest(Kind kind, const QByteArray& first, const QByteArray& second);
    static bool ReadPairRequest(const QByteArray& message, QByteArray& first, QByteArray& second);

    static QByteArray ProgressMessage(int total, int done);
    static bool ReadProgress(const QByteArray& message, int& total, int& done);
    static QByteArray GoOnMessage(bool goOn);
    static bool ReadGoOn(const QByteArray& message, bool& goOn);

    static QByteArray Answer(const LinkCalls::CallResult& call);
    static QByteArray Answer(const LinkCalls::OpenResult& open);
    static QByteArray Answer(const LinkCalls::Listing& listing);
    static QByteArray Answer(const LinkCalls::ExistsResult& exists);
    static QByteArray Answer(const LinkCalls::StatisticsResult& statistics);
    static bool ReadAnswer(const QByteArray& message, LinkCalls::CallResult& call);
    static bool ReadAnswer(const QByteArray& message, LinkCalls::OpenResult& open);
    static bool ReadAnswer(const QByteArray& message, LinkCalls::Listing& listing);
    static bool ReadAnswer(const QByteArray& message, LinkCalls::ExistsResult& exists);
    static bool ReadAnswer(const QByteArray& message, LinkCalls::StatisticsResult& statistics);
};
