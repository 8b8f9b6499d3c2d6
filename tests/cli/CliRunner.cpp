/*
 * Runs the tool as a child process with a prepared argv and environment, and captures its standard
 * output and error through two pipes. Start forks and execs the child. Pump polls both pipe read
 * ends, appends what it reads to the shared result and samples peak memory each time it runs.
 * WaitForOutput and Finish loop over Pump until their condition or deadline is met. Finish reaps
 * the child and resets the pid, so Start must come before WaitForOutput, Signal and Finish.
 */
#include "CliRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cli::test {

std::vector<std::string> CliResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    std::string line;
    // getline drops each '\n'; a last line without one still counts, and an empty out gives no
    // lines.
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

CliRunner::CliRunner() {
    // A clean start: no trace and no diagnostics unless a test asks.
    SetEnv("TRELM_TRACE", std::nullopt);
    SetEnv("TRELM_DEBUG", std::nullopt);
}

// A child still running when the runner goes away is killed and reaped, so no process outlives the
// test.
CliRunner::~CliRunner() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
    if (m_err >= 0) {
        ::close(m_err);
    }
}

CliResult CliRunner::Run(const std::vector<std::string>& args) {
    Start(args);
    return Finish();
}

void CliRunner::Start(const std::vector<std::string>& args) {
    // Everything the child needs is prepared before fork().
    std::vector<std::string> argvText = m_wrapper;
    // The wrapper words come first, so wrapper {"/usr/bin/timeout","-s","INT","2"} with args
    // {"ls"} gives timeout -s INT 2 TRELMCTL_PATH ls, and argv[0] is what execve runs.
    argvText.push_back(TRELMCTL_PATH);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t eq = text.find('=');
        if (eq != std::string::npos) {
            // Entries without '=' are skipped.
            env[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : m_env) {
        if (value) {
            env[name] = *value;
        } else {
            // A nullopt override removes the variable; this is how the constructor keeps
            // TRELM_TRACE and TRELM_DEBUG out of the child.
            env.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC closes these ends at exec; dup2 clears the flag on the copies at 1 and 2, so only
    // stdout and stderr stay open in the tool.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Cleared so output and peak memory of an earlier run on the same runner do not carry over.
    m_result = {};
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        // Exit status 126 marks a failure to set up the child before exec; 127 means execve itself
        // failed.
        if (!m_cwd.empty() && ::chdir(m_cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (m_uid && m_gid) {
            // setgroups and setgid must come before setuid, which gives up the right to change
            // groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(*m_gid) != 0 || ::setuid(*m_uid) != 0) {
                ::_exit(126);
            }
        }
        // The test runner may have blocked or ignored signals; start clean.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closed its write ends above, so read returns 0 once the child closes its own;
    // otherwise Finish would never see end of file.
    m_out = outPipe[0];
    m_err = errPipe[0];
}

void CliRunner::SampleMemory() {
    if (m_pid <= 0) {
        return;
    }
    // Until exec the child is a copy of this program, whose memory is not
    // the tool's.
    char self[4096] = {};
    char child[4096] = {};
    const std::string childExe = "/proc/" + std::to_string(m_pid) + "/exe";
    // The child is sampled only once its exe link differs from this program's, that is after
    // execve; a failed readlink skips the sample.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) < 0 ||
        ::readlink(childExe.c_str(), child, sizeof child - 1) < 0 || std::string(self) == child) {
        return;
    }
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            // VmHWM is already a high-water mark; max keeps the highest sample, and strtol skips
            // the leading spaces and stops at " kB".
            m_result.peakKb = std::max(m_result.peakKb, std::strtol(line.c_str() + 6, nullptr, 10));
        }
    }
    if (m_ceilingKb && m_result.peakKb > *m_ceilingKb) {
        ::kill(m_pid, SIGKILL);
    }
}

void CliRunner::Pump(std::chrono::milliseconds wait) {
    SampleMemory();
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // On time-out or a poll error nothing is read; a closed end holds -1, which poll ignores.
    const int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
    if (ready <= 0) {
        return;
    }
    char buffer[4096];
    int* ends[2] = {&m_out, &m_err};
    std::string* texts[2] = {&m_result.out, &m_result.err};
    for (int i = 0; i < 2; ++i) {
        if (*ends[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
        // Only one read per ready pipe per call, so callers loop. End of file or an error other
        // than EINTR closes that end and sets it to -1.
        if (n > 0) {
            texts[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*ends[i]);
            *ends[i] = -1;
        }
    }
}

bool CliRunner::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                              std::size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Text after the last newline is not searched, so a match in a partial line counts only
        // once the line is complete.
        const std::size_t lastLineEnd = m_result.out.rfind('\n');
        std::size_t seen = 0;
        if (lastLineEnd != std::string::npos) {
            const std::string lines = m_result.out.substr(0, lastLineEnd);
            for (std::size_t at = lines.find(text); at != std::string::npos;
                 at = lines.find(text, at + 1)) {
                ++seen;
            }
        }
        if (seen >= times) {
            return true;
        }
        if (m_out < 0) {
            return false;
        }
        Pump(std::chrono::milliseconds(20));
    }
    return false;
}

void CliRunner::Signal(int signal) const {
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
}

CliResult CliRunner::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((m_out >= 0 || m_err >= 0) && std::chrono::steady_clock::now() < deadline) {
        Pump(std::chrono::milliseconds(50));
    }
    if (m_pid > 0) {
        int status = 0;
        // A pipe still open at the deadline means the child outlived the time-out.
        if (m_out >= 0 || m_err >= 0) {
            ::kill(m_pid, SIGKILL); // it outlived the time-out
        }
        // Sampled before waitpid, since reaping removes the child's /proc entry.
        SampleMemory();
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        // Death by a signal, such as the memory ceiling's SIGKILL, gives -1.
        m_result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_result;
}

} // namespace cli::test
