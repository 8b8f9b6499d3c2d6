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

    // Data bytes that are there now, without waiting: how many were copied,
    // 0 when none, -1 when the connection is gone (closed by the server or
    // failed).
    ssize_t Receive(uint8_t* buffer, std::size_t size);
    // Takes data bytes to send and sends what the connection takes now:
    // how many data bytes were taken (0 when the connection is full), -1
    // when it is gone. Bytes taken but not yet on the connection are
    // OutputPending(); Send with no data pushes them on.
    ssize_t Send(const uint8_t* data, std::size_t size);
    bool OutputPending() const { return m_outSent < m_out.size(); }

    // Drops received data; Telnet also asks the server to drop what it
    // received from the device and has not sent on.
    bool Purge();
    // Data bytes that can be received now without waiting.
    uint32_t Waiting();
    // Telnet: sends the line settings, no flow control, DTR and RTS off.
    // Raw TCP has nowhere to send them: the server's own settings apply.
    bool Configure(const Settings& settings);

private:
    NetworkLine(int fd, bool telnet);

    // Reads what the socket holds now into m_in (decoding Telnet); false
    // when the connection is gone.
    bool Pump();
    void Decode(const uint8_t* bytes, std::size_t count);
    void OnOption(uint8_t command, uint8_t option);
    void QueueCommand(std::initializer_list<uint8_t> bytes);
    // A COM-PORT-OPTION subnegotiation with `value` (0xFF doubled).
    void QueueComPortCommand(uint8_t command, const std::vector<uint8_t>& value);
    bool FlushOutput();

    int m_fd = -1;
    bool m_telnet = false;
    bool m_gone = false;
    std::vector<uint8_t> m_in;  // received data not yet handed out
    std::size_t m_inRead = 0;   // of m_in, handed out already
    std::vector<uint8_t> m_out; // encoded bytes for the connection
    std::size_t m_outSent = 0;  // of m_out, on the connection already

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
