// The library's only contact with the serial line: one COM port by number,
// configured from a mode string, with read and write time-outs. What the
// number names comes from the port map: a tty (a UART, a USB serial adapter,
// a pseudo-terminal) or a port on the network (NetworkLine); both are waited
// on the same way, with the same time-outs and the same cancel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <termios.h>

namespace trelm {

namespace portmap {
class PortAddress;
class UucpLock;
} // namespace portmap

class NetworkLine;

// Read and write time-outs in milliseconds. A read of n bytes ends when n
// bytes arrived, when readMultiplier * n + readConstant ms have passed, or
// when more than `interval` ms pass between two bytes (after the first).
struct Timeouts {
    uint32_t interval = 0;
    uint32_t readMultiplier = 0;
    uint32_t readConstant = 0;
    uint32_t writeMultiplier = 0;
    uint32_t writeConstant = 0;
};

// The line operations are virtual so that the protocol layer can be run over
// another byte source (an in-memory script in tests, fuzzer input).
class SerialPort {
public:
    SerialPort();
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes any open port, then opens COM `portId` and applies `mode`.
    virtual bool Open(uint8_t portId, const char* mode);
    virtual bool ApplySettings(const char* mode);
    // Purges both directions and closes; true if a port was open.
    virtual bool Close();

    // "COM9", "\\.\COM10"; "<Bad m_portId>" and false for port 0.
    bool GetPortName(char* buffer, std::size_t size) const;
    // Mode string rebuilt from the line settings, e.g. "baud=9600 parity=N data=8 stop=1";
    // nullptr when the port is closed. The text stays valid until the next call.
    virtual const char* GetSettingsString();

    virtual bool SetTimeouts(uint32_t interval, uint32_t readMultiplier, uint32_t readConstant,
                             uint32_t writeMultiplier, uint32_t writeConstant);
    virtual bool GetTimeouts(Timeouts& saved) const;
    virtual bool RestoreTimeouts(const Timeouts& saved);

    // One blocking read or write; success only when exactly `count` bytes moved.
    virtual bool Read(void* buffer, uint32_t count, uint32_t& transferred);
    virtual bool Write(const void* buffer, uint32_t count, uint32_t& transferred);
    // Discards pending input and output.
    virtual bool Purge();
    // Bytes waiting in the input queue; 0 when the query fails.
    virtual uint32_t BytesWaiting();
    virtual bool IsOpen() const;

    uint8_t PortId() const { return m_portId; }
    // A port on the network whose server has closed the connection (or whose
    // connection failed): nothing more will come over it.
    bool LineGone() const;
    // The line speed in bits per second; 0 when the port is closed or the
    // speed is not known.
    uint32_t LineRate() const;
    // When the bytes of the last write will have left on the line, at its
    // speed (for a speed not known: when they were handed over).
    std::chrono::steady_clock::time_point LineFreeAt() const { return m_lineFreeAt; }

protected:
    // The descriptor to wait on: the tty or the network connection.
    int Descriptor() const;
    // Reads or writes what the line takes now, without waiting: the count
    // (0 when nothing moves now), or -1 when the line is gone or failed.
    ssize_t ReadNow(uint8_t* buffer, uint32_t count, bool afterReadable);
    ssize_t WriteNow(const uint8_t* data, uint32_t count);

    uint8_t m_portId = 0;
    int m_handle = -1;
    struct termios m_dcb {};
    Timeouts m_timeouts{};
    std::string m_settingsText;
    std::chrono::steady_clock::time_point m_lineFreeAt{};

private:
    // How long connecting to a network port may take.
    static constexpr uint32_t kConnectTimeoutMs = 5000;

    bool OpenDevice(const std::string& device, dev_t rdev, const char* name, const char* mode);
    bool OpenNetwork(const portmap::PortAddress& address, const char* name, const char* mode);
    bool ApplyNetworkSettings(const char* mode);

    // The open handle has taken a character format from a mode string. A
    // pseudo-terminal cannot hold one, so m_dcb keeps it for the next mode
    // string that leaves some of it unchanged.
    bool m_formatApplied = false;
    // A port on the network instead of a tty (m_handle is then -1).
    std::unique_ptr<NetworkLine> m_network;
    // The tty's settings before we opened it, given back at Close.
    termios m_original{};
    bool m_haveOriginal = false;
    // The driver's flags before we asked for its low-latency mode.
    int m_originalSerialFlags = 0;
    bool m_lowLatencySet = false;
    // Our lock file for the open tty.
    std::unique_ptr<portmap::UucpLock> m_lock;
};

} // namespace trelm
