// A serial device server of the test's own on 127.0.0.1, for what a real one
// never does on purpose: it records what a client sends, stays silent,
// echoes, closes every connection at once, or floods the client (random
// bytes, runs of 0xFF, Telnet option requests switched on and off without
// end). Each connection is served on a thread of its own (a few at most),
// never longer than a fixed time, and everything stops with the object.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelm::test {

class TcpTestServer {
public:
    enum class Behaviour {
        Record,        // keeps what it receives, sends nothing
        RecordComPort, // Telnet: takes up the COM port option at once, then as Record
        Silent,        // reads and drops what it receives, sends nothing
        Echo,          // sends back what it receives
        CloseAtOnce,   // says it is busy and closes (a server whose line is in use)
        FloodRandom,   // sends pseudo-random bytes as fast as the client takes them
        FloodFF,       // sends 0xFF without end
        TelnetToggles, // asks DO/DONT and WILL/WONT of options, over and over
    };

    // No connection is served longer than this, whatever the client does.
    static constexpr auto kLongestConnection = std::chrono::seconds(90);

    explicit TcpTestServer(Behaviour behaviour) : m_behaviour(behaviour) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0 ||
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot start the test server");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TcpTestServer() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
        m_thread.join();
        for (int fd : {m_listen, m_stop[0], m_stop[1]}) {
            ::close(fd);
        }
    }

    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string RawUrl() const { return "socket://127.0.0.1:" + std::to_string(m_port); }
    std::string TelnetUrl() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }

    // Everything received so far (Record).
    std::vector<uint8_t> Received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    int Connections() const { return m_connections.load(); }
    // Bytes sent to clients so far (the floods).
    uint64_t Sent() const { return m_sent.load(); }

private:
    static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;

    void Serve() {
        std::vector<std::thread> talks;
        while (true) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                break;
            }
            if (fds[1].revents != 0) {
                break;
            }
            if ((fds[0].revents & POLLIN) == 0) {
                continue;
            }
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                continue;
            }
            if (talks.size() >= kMostConnections) {
                ::close(client);
                continue;
            }
            ++m_connections;
            talks.emplace_back([this, client] {
                Talk(client);
                ::close(client);
            });
        }
        for (std::thread& talk : talks) {
            talk.join();
        }
    }

    // The next bytes of a flood.
    std::vector<uint8_t> FloodPiece(uint32_t& seed) const {
        std::vector<uint8_t> piece;
        switch (m_behaviour) {
        case Behaviour::FloodRandom:
            piece.resize(16384);
            for (uint8_t& byte : piece) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(seed >> 24);
            }
            break;
        case Behaviour::FloodFF:
            piece.assign(16384, 0xFF);
            break;
        case Behaviour::TelnetToggles:
            // Binary transmission and suppress-go-ahead, both sides, on and off.
            for (int i = 0; i < 512; ++i) {
                piece.insert(piece.end(), {IAC, DO, 0, IAC, WILL, 3, IAC, DONT, 0, IAC, WONT, 3,
                                           IAC, DO, 44, IAC, DONT, 44});
            }
            break;
        default:
            break;
        }
        return piece;
    }

    bool Floods() const {
        return m_behaviour == Behaviour::FloodRandom || m_behaviour == Behaviour::FloodFF ||
               m_behaviour == Behaviour::TelnetToggles;
    }

    void Talk(int client) {
        const auto end = std::chrono::steady_clock::now() + kLongestConnection;
        if (m_behaviour == Behaviour::CloseAtOnce) {
            const std::string text = "Port already in use\r\n";
            [[maybe_unused]] const ssize_t n =
                ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
            return;
        }
        std::vector<uint8_t> out;
        std::size_t outSent = 0;
        uint32_t seed = 12345;
        if (m_behaviour == Behaviour::RecordComPort) {
            out = {IAC, DO, 44}; // RFC 2217's COM-PORT-OPTION
        }
        uint8_t buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            if (Floods() && outSent == out.size()) {
                out = FloodPiece(seed);
                outSent = 0;
            }
            const short events = outSent < out.size() ? POLLIN | POLLOUT : POLLIN;
            pollfd fds[2] = {{client, events, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    return; // the client has gone
                }
                if (n > 0) {
                    Take(buffer, static_cast<std::size_t>(n), out, outSent);
                }
            }
            if ((fds[0].revents & POLLOUT) != 0 && outSent < out.size()) {
                const ssize_t n =
                    ::send(client, out.data() + outSent, out.size() - outSent, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    return;
                }
                if (n > 0) {
                    outSent += static_cast<std::size_t>(n);
                    m_sent += static_cast<uint64_t>(n);
                }
            }
        }
    }

    void Take(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out,
              std::size_t& outSent) {
        if (m_behaviour == Behaviour::Record || m_behaviour == Behaviour::RecordComPort) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::size_t room = kRecordLimit - std::min(kRecordLimit, m_received.size());
            m_received.insert(m_received.end(), bytes, bytes + std::min(count, room));
        } else if (m_behaviour == Behaviour::Echo) {
            if (outSent == out.size()) {
                out.clear();
                outSent = 0;
            }
            out.insert(out.end(), bytes, bytes + count);
        }
    }

    static constexpr std::size_t kRecordLimit = 1 << 20;
    static constexpr std::size_t kMostConnections = 16;

    const Behaviour m_behaviour;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_received;
    std::atomic<int> m_connections{0};
    std::atomic<uint64_t> m_sent{0};
};

} // namespace trelm::test
