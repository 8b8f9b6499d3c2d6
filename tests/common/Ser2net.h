// The real serial device server of Debian's ser2net package in front of a
// pseudo-terminal: started on 127.0.0.1 with two ports, one raw TCP and one
// Telnet with RFC 2217, both with TCP_NODELAY and without chardelay on the
// server's side, and
// stopped (SIGTERM, or SIGKILL mid-copy) when asked.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trelm::test {

class Ser2net {
public:
    static constexpr const char* kProgram = "/usr/sbin/ser2net";

    static bool Installed() { return ::access(kProgram, X_OK) == 0; }

    // Serves `device` (a pty slave) at 115200 baud; `folder` takes the
    // configuration.
    Ser2net(const std::string& device, const std::filesystem::path& folder) {
        m_rawPort = FreePort();
        m_telnetPort = FreePort();
        const std::filesystem::path config = folder / "ser2net.yaml";
        // chardelay off: ser2net passes what the line brings on at once
        // instead of waiting a millisecond or more for further bytes.
        const std::string connector = "  connector: serialdev," + device +
                                      ",115200n81,local\n  options:\n    chardelay: false\n";
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "connection: &raw\n  accepter: tcp(nodelay),127.0.0.1,"
                              << m_rawPort << "\n"
                              << connector << "connection: &telnet\n"
                              << "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,"
                              << m_telnetPort << "\n"
                              << connector;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Its messages (such as a missing mDNS service) are not the test's.
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(kProgram, kProgram, "-n", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once both ports accept connections.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end &&
               !(Accepts(m_rawPort) && Accepts(m_telnetPort))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ~Ser2net() { Stop(SIGTERM); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    void Stop(int signal) {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    bool Running() const { return m_pid > 0 && Accepts(m_rawPort) && Accepts(m_telnetPort); }
    std::string RawUrl() const { return "socket://127.0.0.1:" + std::to_string(m_rawPort); }
    std::string TelnetUrl() const { return "rfc2217://127.0.0.1:" + std::to_string(m_telnetPort); }

private:
    // A port nobody listens on now.
    static uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // Whether something listens on 127.0.0.1:port, read from /proc/net/tcp
    // (connecting to ask would make ser2net open the line).
    static bool Accepts(uint16_t port) {
        std::ifstream table("/proc/net/tcp");
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (fields >> slot >> local >> remote >> state && state == "0A" && local.size() > 5 &&
                local.compare(local.size() - 5, 5, wanted) == 0) {
                return true;
            }
        }
        return false;
    }

    pid_t m_pid = -1;
    uint16_t m_rawPort = 0;
    uint16_t m_telnetPort = 0;
};

} // namespace trelm::test
