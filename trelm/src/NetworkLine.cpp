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
// Received data the line holds for the reader at most: several replies'
// worth (a frame is at most 260 bytes, its acknowledgement 2). What does not
// fit waits in the connection, whose flow control then holds the server back.
constexpr std::size_t kHeldLimit = 2048;
// Every exchange begins with a purge and brings one reply: more data than
// this between two purges is more than any reply can hold (with room for
// late bytes of the exchange before), and so is a server that sends this
// many bytes of anything (Telnet commands without end) in that time. Below
// kHeldLimit, so that the held data never fills up unnoticed.
constexpr std::size_t kUnaskedDataLimit = 1024;
constexpr std::size_t kUnaskedLimit = 64 * 1024;
static_assert(kUnaskedDataLimit < kHeldLimit);
// Bytes one Pump reads at most, and a purge drops at most: a server that
// never stops sending cannot keep the caller in either.
constexpr std::size_t kPumpBudget = 16 * 1024;
constexpr std::size_t kPurgeBudget = 256 * 1024;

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

NetworkLine::NetworkLine(int fd, bool telnet) : m_fd(fd), m_telnet(telnet) {
    m_in.reserve(kHeldLimit);
}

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
        while (!line->m_gone && !line->m_flooded &&
               (line->OutputPending() || !line->m_comPortAnswered)) {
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
        if (line->m_flooded) {
            // The first request's purge drops it; that request then finds
            // out whether the server goes on.
            DebugPrint("NetworkLine: %s sends without being asked\n", address.Text().c_str());
        } else if (!line->m_comPortAnswered) {
            DebugPrint("NetworkLine: %s did not take up the COM port option\n",
                       address.Text().c_str());
        }
    }
    return line;
}

ssize_t NetworkLine::ReceiveSome(uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0) {
            return n;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        DebugPrint("NetworkLine: the connection is gone (%s)\n",
                   n == 0 ? "closed by the server" : std::strerror(errno));
        m_gone = true;
        return -1;
    }
}

bool NetworkLine::CountReceived(std::size_t raw, std::size_t data) {
    m_rawSincePurge += raw;
    m_dataSincePurge += data;
    if (!m_flooded && (m_dataSincePurge > kUnaskedDataLimit || m_rawSincePurge > kUnaskedLimit)) {
        m_flooded = true;
        DebugPrint("NetworkLine: the server sent %zu bytes (%zu of them data) since the request "
                   "began, more than any reply holds; reading fails until the next request\n",
                   m_rawSincePurge, m_dataSincePurge);
    }
    return m_flooded;
}

bool NetworkLine::Pump() {
    if (m_gone) {
        return false;
    }
    uint8_t chunk[kReadChunk];
    std::size_t budget = kPumpBudget;
    while (budget > 0 && !m_flooded) {
        if (m_inRead > 0) {
            m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_inRead));
            m_inRead = 0;
        }
        // Never more than m_in has room for: a Telnet chunk decodes to at
        // most as many data bytes as it has.
        const std::size_t room = kHeldLimit - m_in.size();
        if (room == 0) {
            break; // the rest waits in the connection until the reader takes this
        }
        const ssize_t n = ReceiveSome(chunk, std::min({sizeof chunk, room, budget}));
        if (n <= 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(n);
        const std::size_t before = m_in.size();
        if (m_telnet) {
            Decode(chunk, count, true);
        } else {
            m_in.insert(m_in.end(), chunk, chunk + count);
        }
        budget -= count;
        CountReceived(count, m_in.size() - before);
    }
    // Answers to the server's negotiation go out at once.
    FlushOutput();
    return !m_gone;
}

void NetworkLine::DropReceived() {
    m_in.clear();
    m_inRead = 0;
    uint8_t chunk[kReadChunk];
    std::size_t budget = kPurgeBudget;
    while (budget > 0 && !m_gone) {
        const ssize_t n = ReceiveSome(chunk, std::min(sizeof chunk, budget));
        if (n <= 0) {
            break;
        }
        if (m_telnet) {
            Decode(chunk, static_cast<std::size_t>(n), false);
        }
        budget -= static_cast<std::size_t>(n);
    }
}

ssize_t NetworkLine::Receive(uint8_t* buffer, std::size_t size) {
    if (!m_flooded && m_inRead == m_in.size()) {
        m_in.clear();
        m_inRead = 0;
        Pump();
    }
    if (m_flooded) {
        return -1; // what came is no reply; the next purge starts afresh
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
    // What waits goes first: answers, and a purge before the request it
    // belongs to.
    if (m_gone || !FlushOutput()) {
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

void NetworkLine::TakePendingCommands() {
    if (OutputPending() || (!m_answersPending && !m_purgePending)) {
        return;
    }
    m_out.clear();
    m_outSent = 0;
    if (m_answersPending) {
        for (const OptionSide side : {OptionSide::Ours, OptionSide::Theirs}) {
            uint8_t* answers = m_answers[static_cast<int>(side)];
            for (unsigned option = 0; option < 256; ++option) {
                if (answers[option] != 0) {
                    m_out.insert(m_out.end(), {IAC, answers[option], static_cast<uint8_t>(option)});
                    answers[option] = 0;
                }
            }
        }
        m_answersPending = false;
    }
    if (m_purgePending) {
        QueueComPortCommand(PURGE_DATA, {PURGE_RECEIVED});
        m_purgePending = false;
    }
}

bool NetworkLine::FlushOutput() {
    TakePendingCommands();
    while (OutputPending() && !m_gone) {
        const ssize_t n =
            ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (n > 0) {
            m_outSent += static_cast<std::size_t>(n);
            TakePendingCommands();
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
    DropReceived();
    m_rawSincePurge = 0;
    m_dataSincePurge = 0;
    m_flooded = false;
    // The server drops what it received from the device and has not passed
    // on. Its buffer towards the device is left alone: the next request
    // follows this command at once, and a server that carries out the purge
    // a moment late (ser2net does on a fast line) would drop that request.
    // One purge waits at most; it goes out before the next request's data.
    if (m_telnet && m_us[OPT_COM_PORT] == Yes) {
        m_purgePending = true;
    }
    FlushOutput();
    return !m_gone;
}

uint32_t NetworkLine::Waiting() {
    Pump();
    return m_flooded ? 0 : static_cast<uint32_t>(m_in.size() - m_inRead);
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

void NetworkLine::Decode(const uint8_t* bytes, std::size_t count, bool keep) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (m_state) {
        case State::Data:
            if (byte == IAC) {
                m_state = State::Command;
            } else if (keep) {
                m_in.push_back(byte);
            }
            break;
        case State::Command:
            if (byte == IAC) {
                if (keep) {
                    m_in.push_back(IAC); // a doubled 0xFF is one data byte
                }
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
    // One answer per option waits at most: a server that toggles an option
    // faster than it reads gets the latest answer only.
    const auto answer = [&](uint8_t verb) {
        m_answers[static_cast<int>(ours ? OptionSide::Ours : OptionSide::Theirs)][option] = verb;
        m_answersPending = true;
    };
    if (enable) {
        if (state == Asked) {
            state = Yes;
        } else if (state == No) {
            if (allowed) {
                state = Yes;
                answer(agree);
            } else {
                answer(refuse);
            }
        }
    } else {
        if (state == Yes) {
            answer(agree);
        }
        state = No;
    }
}

} // namespace trelm
