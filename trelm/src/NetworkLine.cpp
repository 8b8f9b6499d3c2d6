#include "NetworkLine.h"

#include "CallCancel.h"
#include "Debug.h"
#include "Timing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelm {

namespace {

using Clock = std::chrono::steady_clock;

// Telnet (RFC 854) command bytes.
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;
// Options: binary transmission (RFC 856), suppress go-ahead (RFC 858), the
// COM port control option (RFC 2217).
constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_SGA = 3;
constexpr uint8_t OPT_COM_PORT = 44;
// COM port option commands (client to server; the server answers + 100).
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t PURGE_DATA = 12;
// Their values.
constexpr uint8_t CONTROL_NO_FLOW = 1;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_OFF = 12;
constexpr uint8_t PURGE_RECEIVED = 1; // what the server received from the device

// How long Connect waits for a Telnet server to take up the COM port option.
constexpr uint32_t kNegotiationMs = 500;
constexpr std::size_t kReadChunk = 4096;

bool WeAccept(uint8_t option) {
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT;
}

bool TheyMay(uint8_t option) {
    return option == OPT_BINARY || option == OPT_SGA;
}

// Resolves `host` without blocking the call for ever: the lookup runs in the
// C library's own helper and is given up on a cancel or at `deadline`.
addrinfo* Resolve(const std::string& host, uint16_t port, Clock::time_point deadline,
                  std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    const std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    // Addresses written as numbers need no lookup at all.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0) {
        return found;
    }
    // The request lives on the heap: a lookup that cannot be stopped any
    // more still writes into it after we have given up, so it is left to it.
    auto* request = new gaicb{};
    auto* hostCopy = new std::string(host);
    auto* serviceCopy = new std::string(service);
    auto* hintsCopy = new addrinfo(hints);
    request->ar_name = hostCopy->c_str();
    request->ar_service = serviceCopy->c_str();
    request->ar_request = hintsCopy;
    gaicb* list[1] = {request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        error = "cannot look up " + host;
        return nullptr;
    }
    int status = EAI_INPROGRESS;
    while ((status = ::gai_error(request)) == EAI_INPROGRESS) {
        if (Clock::now() >= deadline ||
            !CallCancel::SleepUntil(
                std::min(deadline, Clock::now() + std::chrono::milliseconds(10)))) {
            if (::gai_cancel(request) == EAI_CANCELED) {
                delete hintsCopy;
                delete serviceCopy;
                delete hostCopy;
                delete request;
            }
            error = CallCancel::Requested() ? "cancelled" : "looking up " + host + " took too long";
            return nullptr;
        }
    }
    found = status == 0 ? request->ar_result : nullptr;
    if (status != 0) {
        error = "cannot look up " + host + ": " + ::gai_strerror(status);
    }
    delete hintsCopy;
    delete serviceCopy;
    delete hostCopy;
    delete request;
    return found;
}

// Connects a non-blocking socket to one address; the socket or -1.
int ConnectTo(const addrinfo& where, Clock::time_point deadline, std::string& error) {
    const int fd = ::socket(where.ai_family, where.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            where.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::connect(fd, where.ai_addr, where.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    short revents = 0;
    const CallCancel::Wait wait = CallCancel::Poll(fd, POLLOUT, deadline, revents);
    int failure = 0;
    socklen_t length = sizeof failure;
    if (wait != CallCancel::Wait::Ready ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
        error = wait == CallCancel::Wait::Cancelled ? "cancelled"
                : wait == CallCancel::Wait::TimedOut
                    ? "no answer"
                    : std::strerror(failure != 0 ? failure : errno);
        ::close(fd);
        return -1;
    }
    // The protocol sends small frames and waits for each answer: nothing
    // may hold them back to gather more.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

NetworkLine::NetworkLine(int fd, bool telnet) : m_fd(fd), m_telnet(telnet) {}

NetworkLine::~NetworkLine() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<NetworkLine> NetworkLine::Connect(const portmap::PortAddress& address,
                                                  uint32_t timeoutMs, std::string& error) {
    const Clock::time_point deadline = Clock::now() + timing::Scaled(timeoutMs);
    addrinfo* found = Resolve(address.host(), address.port(), deadline, error);
    if (found == nullptr) {
        return nullptr;
    }
    int fd = -1;
    for (const addrinfo* where = found; where != nullptr && fd < 0; where = where->ai_next) {
        fd = ConnectTo(*where, deadline, error);
        if (CallCancel::Requested()) {
            break;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = "cannot connect to " + address.Text() + ": " + error;
        return nullptr;
    }
    const bool telnet = address.protocol() == portmap::PortAddress::Protocol::Rfc2217;
    std::unique_ptr<NetworkLine> line(new NetworkLine(fd, telnet));
    if (telnet) {
        line->m_us[OPT_BINARY] = line->m_us[OPT_SGA] = line->m_us[OPT_COM_PORT] = Asked;
        line->m_them[OPT_BINARY] = line->m_them[OPT_SGA] = Asked;
        line->QueueCommand({IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA, IAC, DO,
                            OPT_SGA, IAC, WILL, OPT_COM_PORT});
        const Clock::time_point agreed = Clock::now() + timing::Scaled(kNegotiationMs);
        while (!line->m_gone && (line->OutputPending() || !line->m_comPortAnswered)) {
            line->FlushOutput();
            short revents = 0;
            const short events = line->OutputPending() ? POLLIN | POLLOUT : POLLIN;
            const CallCancel::Wait wait = CallCancel::Poll(fd, events, agreed, revents);
            if (wait != CallCancel::Wait::Ready) {
                break; // a server that does not answer is used as it is
            }
            line->Pump();
        }
        if (line->m_gone) {
            error = "the server at " + address.Text() + " closed the connection";
            return nullptr;
        }
        if (!line->m_comPortAnswered) {
            DebugPrint("NetworkLine: %s did not take up the COM port option\n",
                       address.Text().c_str());
        }
    }
    return line;
}

bool NetworkLine::Pump() {
    if (m_gone) {
        return false;
    }
    uint8_t chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (m_telnet) {
                Decode(chunk, static_cast<std::size_t>(n));
            } else {
                m_in.insert(m_in.end(), chunk, chunk + n);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        DebugPrint("NetworkLine: the connection is gone (%s)\n",
                   n == 0 ? "closed by the server" : std::strerror(errno));
        m_gone = true;
        break;
    }
    // Answers to the server's negotiation go out at once.
    FlushOutput();
    return !m_gone;
}

ssize_t NetworkLine::Receive(uint8_t* buffer, std::size_t size) {
    if (m_inRead == m_in.size()) {
        m_in.clear();
        m_inRead = 0;
        Pump();
    }
    const std::size_t count = std::min(size, m_in.size() - m_inRead);
    if (count == 0) {
        return m_gone ? -1 : 0;
    }
    std::memcpy(buffer, m_in.data() + m_inRead, count);
    m_inRead += count;
    return static_cast<ssize_t>(count);
}

ssize_t NetworkLine::Send(const uint8_t* data, std::size_t size) {
    if (m_gone) {
        return -1;
    }
    std::size_t taken = 0;
    // New data is taken only once what was taken before is out, so that a
    // connection that does not move never holds more than one piece.
    if (!OutputPending()) {
        m_out.clear();
        m_outSent = 0;
        for (; taken < size; ++taken) {
            m_out.push_back(data[taken]);
            if (m_telnet && data[taken] == IAC) {
                m_out.push_back(IAC);
            }
        }
    }
    if (!FlushOutput()) {
        return -1;
    }
    return static_cast<ssize_t>(taken);
}

bool NetworkLine::FlushOutput() {
    while (OutputPending() && !m_gone) {
        const ssize_t n =
            ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (n > 0) {
            m_outSent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        DebugPrint("NetworkLine: sending failed: %s\n", std::strerror(errno));
        m_gone = true;
    }
    return !m_gone;
}

bool NetworkLine::Purge() {
    Pump();
    m_in.clear();
    m_inRead = 0;
    // The server drops what it received from the device and has not passed
    // on. Its buffer towards the device is left alone: the next request
    // follows this command at once, and a server that carries out the purge
    // a moment late (ser2net does on a fast line) would drop that request.
    if (m_telnet && m_us[OPT_COM_PORT] == Yes) {
        QueueComPortCommand(PURGE_DATA, {PURGE_RECEIVED});
        FlushOutput();
    }
    return !m_gone;
}

uint32_t NetworkLine::Waiting() {
    Pump();
    return static_cast<uint32_t>(m_in.size() - m_inRead);
}

bool NetworkLine::Configure(const Settings& settings) {
    if (!m_telnet) {
        return !m_gone;
    }
    const uint8_t parity = settings.parity == 'O'   ? 2
                           : settings.parity == 'E' ? 3
                           : settings.parity == 'M' ? 4
                           : settings.parity == 'S' ? 5
                                                    : 1;
    const uint8_t stop = settings.stopBits == 2 ? 2 : settings.stopBits == 15 ? 3 : 1;
    QueueComPortCommand(SET_BAUDRATE, {static_cast<uint8_t>(settings.baud >> 24),
                                       static_cast<uint8_t>(settings.baud >> 16),
                                       static_cast<uint8_t>(settings.baud >> 8),
                                       static_cast<uint8_t>(settings.baud)});
    QueueComPortCommand(SET_DATASIZE, {static_cast<uint8_t>(settings.dataBits)});
    QueueComPortCommand(SET_PARITY, {parity});
    QueueComPortCommand(SET_STOPSIZE, {stop});
    // As on a local port: no flow control, DTR and RTS inactive. The
    // server's answers are not waited for (not every server has modem lines).
    QueueComPortCommand(SET_CONTROL, {CONTROL_NO_FLOW});
    QueueComPortCommand(SET_CONTROL, {CONTROL_DTR_OFF});
    QueueComPortCommand(SET_CONTROL, {CONTROL_RTS_OFF});
    return FlushOutput();
}

void NetworkLine::QueueCommand(std::initializer_list<uint8_t> bytes) {
    if (!OutputPending()) {
        m_out.clear();
        m_outSent = 0;
    }
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

void NetworkLine::QueueComPortCommand(uint8_t command, const std::vector<uint8_t>& value) {
    QueueCommand({IAC, SB, OPT_COM_PORT, command});
    for (const uint8_t byte : value) {
        m_out.push_back(byte);
        if (byte == IAC) {
            m_out.push_back(IAC);
        }
    }
    m_out.push_back(IAC);
    m_out.push_back(SE);
}

void NetworkLine::Decode(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (m_state) {
        case State::Data:
            if (byte == IAC) {
                m_state = State::Command;
            } else {
                m_in.push_back(byte);
            }
            break;
        case State::Command:
            if (byte == IAC) {
                m_in.push_back(IAC); // a doubled 0xFF is one data byte
                m_state = State::Data;
            } else if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
                m_command = byte;
                m_state = State::Option;
            } else if (byte == SB) {
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, go-ahead and the like: nothing to do
            }
            break;
        case State::Option:
            OnOption(m_command, byte);
            m_state = State::Data;
            break;
        case State::Sub:
            // The server's answers to the settings and its line and modem
            // state reports: nothing here depends on them.
            if (byte == IAC) {
                m_state = State::SubCommand;
            }
            break;
        case State::SubCommand:
            m_state = byte == SE ? State::Data : State::Sub;
            break;
        }
    }
}

void NetworkLine::OnOption(uint8_t command, uint8_t option) {
    // A request is answered only when it changes the option's state, and an
    // answer to our own request is not answered again, so that the two
    // sides never answer each other for ever (RFC 1143).
    if (option == OPT_COM_PORT && (command == DO || command == DONT)) {
        m_comPortAnswered = true;
    }
    const bool enable = command == DO || command == WILL;
    const bool ours = command == DO || command == DONT;
    OptionState& state = ours ? m_us[option] : m_them[option];
    const bool allowed = ours ? WeAccept(option) : TheyMay(option);
    const uint8_t agree = ours ? (enable ? WILL : WONT) : (enable ? DO : DONT);
    const uint8_t refuse = ours ? WONT : DONT;
    if (enable) {
        if (state == Asked) {
            state = Yes;
        } else if (state == No) {
            if (allowed) {
                state = Yes;
                QueueCommand({IAC, agree, option});
            } else {
                QueueCommand({IAC, refuse, option});
            }
        }
    } else {
        if (state == Yes) {
            QueueCommand({IAC, agree, option});
        }
        state = No;
    }
}

} // namespace trelm
