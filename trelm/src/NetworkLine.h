// A serial line reached over the network, through a serial device server:
// raw TCP ("socket://HOST:PORT", every byte on the connection is a byte on
// the line) or Telnet with the COM port control option of RFC 2217
// ("rfc2217://HOST:PORT", which also carries the line settings and purges to
// the server, with the byte 0xFF doubled on the connection in both
// directions).
//
// Nothing here waits except Connect: SerialPort's read and write loops wait
// on Descriptor() with their time-outs and the cancel of the running call,
// exactly as for a tty.
//
// What the line holds is bounded, whatever the server sends: received data
// up to a few frames' worth (the rest waits in the connection, which then
// holds the server back), answers to the server's option requests one per
// option (a later request replaces an answer not yet sent). A server that
// sends more between two purges than any reply can hold (data, or Telnet
// commands without end) fails the read at once, until the next purge.
#pragma once

#include "portmap/PortAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace trelm {

class NetworkLine {
public:
    // What RFC 2217 can tell the server about the line.
    struct Settings {
        uint32_t baud = 9600;
        unsigned dataBits = 8;
        char parity = 'N';     // N, O, E, M, S
        unsigned stopBits = 1; // 1, 2, or 15 for one and a half
    };

    // Connects to `address` (at most `timeoutMs`, scaled; a cancel of the
    // running call ends it). For Telnet, also agrees on binary transmission
    // and the COM port option, waiting briefly for the server's answer (a
    // server that never answers is used all the same). nullptr and the
    // reason in `error` when no connection is made.
    static std::unique_ptr<NetworkLine> Connect(const portmap::PortAddress& address,
                                                uint32_t timeoutMs, std::string& error);
    ~NetworkLine();
    NetworkLine(const NetworkLine&) = delete;
    NetworkLine& operator=(const NetworkLine&) = delete;

    int Descriptor() const { return m_fd; }
    bool IsTelnet() const { return m_telnet; }
    // The server closed the connection, or it failed: nothing more comes.
    bool Gone() const { return m_gone; }

    // Data bytes that are there now, without waiting: how many were copied,
    // 0 when none, -1 when the connection is gone (closed by the server or
    // failed) or the server sends more than any reply can hold.
    ssize_t Receive(uint8_t* buffer, std::size_t size);
    // Takes data bytes to send and sends what the connection takes now:
    // how many data bytes were taken (0 when the connection is full), -1
    // when it is gone. Bytes taken but not yet on the connection are
    // OutputPending(); Send with no data pushes them on.
    ssize_t Send(const uint8_t* data, std::size_t size);
    bool OutputPending() const { return m_outSent < m_out.size(); }

    // Drops received data (also what the connection holds now); Telnet
    // also asks the server to drop what it received from the device and has
    // not sent on.
    bool Purge();
    // Data bytes that can be received now without waiting.
    uint32_t Waiting();
    // Telnet: sends the line settings, no flow control, DTR and RTS off.
    // Raw TCP has nowhere to send them: the server's own settings apply.
    bool Configure(const Settings& settings);

private:
    NetworkLine(int fd, bool telnet);

    // Reads what the socket holds now into m_in (decoding Telnet), as far
    // as m_in has room and at most a bounded amount per call; false when
    // the connection is gone.
    bool Pump();
    // recv() without waiting: the count, 0 when nothing is there now, -1
    // when the connection is gone (m_gone is set).
    ssize_t ReceiveSome(uint8_t* buffer, std::size_t size);
    // Reads and drops what the connection holds now (Telnet commands in it
    // are still obeyed).
    void DropReceived();
    // `keep`: data bytes go to m_in; otherwise they are dropped.
    void Decode(const uint8_t* bytes, std::size_t count, bool keep);
    void OnOption(uint8_t command, uint8_t option);
    void QueueCommand(std::initializer_list<uint8_t> bytes);
    // A COM-PORT-OPTION subnegotiation with `value` (0xFF doubled).
    void QueueComPortCommand(uint8_t command, const std::vector<uint8_t>& value);
    // Once m_out is out: the answers and the purge that wait take its place.
    void TakePendingCommands();
    bool FlushOutput();
    // Counts what came since the last purge; true once it is more than any
    // reply can hold.
    bool CountReceived(std::size_t raw, std::size_t data);

    int m_fd = -1;
    bool m_telnet = false;
    bool m_gone = false;
    std::vector<uint8_t> m_in;  // received data not yet handed out
    std::size_t m_inRead = 0;   // of m_in, handed out already
    std::vector<uint8_t> m_out; // encoded bytes for the connection
    std::size_t m_outSent = 0;  // of m_out, on the connection already

    // Since the last purge: bytes on the connection and data bytes among
    // them; whether that was more than any reply can hold.
    std::size_t m_rawSincePurge = 0;
    std::size_t m_dataSincePurge = 0;
    bool m_flooded = false;
    // Answers to option requests not yet in m_out, by side and option: the
    // command byte, 0 for none.
    enum class OptionSide { Ours, Theirs };
    uint8_t m_answers[2][256] = {};
    bool m_answersPending = false;
    bool m_purgePending = false;

    // Telnet receive state.
    enum class State { Data, Command, Option, Sub, SubCommand };
    State m_state = State::Data;
    uint8_t m_command = 0;
    // The state of each option on our side (we WILL) and on the server's
    // (it WILL), as RFC 1143 keeps them, by option code.
    enum OptionState : uint8_t { No, Asked, Yes };
    OptionState m_us[256] = {};
    OptionState m_them[256] = {};
    bool m_comPortAnswered = false;
};

} // namespace trelm
