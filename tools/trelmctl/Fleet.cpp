/*
 * Runs one command on several ports at once by forking a worker process per target; each worker
 * reruns the command as a single-port run with its stdout, stderr and progress lines piped back.
 * Serve polls those pipes together with the cancel-signal descriptor, splits each stream into
 * lines, prefixes text with the port label and passes JSON through as it is, and keeps each
 * worker's progress bar state. Reap turns a worker's exit into an Outcome once all three of its
 * pipes are closed. Bars sit at the bottom of stderr and are erased before any text is written.
 * Finish waits for every worker and prints the summary.
 */
#include "Fleet.h"

#include "CancelSignal.h"
#include "DeviceCommands.h"
#include "JsonLine.h"
#include "LibrarySession.h"
#include "ProgressBar.h"
#include "Reporter.h"
#include "loadset/FdWriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <trelm.h>
#include <unistd.h>

namespace trelmctl {

namespace {

using trelm::loadset::FdWriter;

// DrawBars skips a redraw within this interval when the number of bars has not changed.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string PortLabel(unsigned number) {
    return "COM" + std::to_string(number);
}

// Falls back to 80 columns when stderr is not a terminal or reports 20 columns or fewer.
int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

Fleet::Fleet(const CommandLine& line, bool drawBars) : m_line(line), m_drawBars(drawBars) {}

// Reads and reaps every worker still running, so none is left unreaped when the Fleet goes away.
Fleet::~Fleet() {
    Wait();
}

// The usage exit status has its own name; every other status is named as a library result.
std::string Fleet::StatusName(int status) {
    return status == Reporter::kUsageExit ? "TRELMCTL_USAGE"
                                          : Reporter::ResultName(static_cast<uint32_t>(status));
}

// Three pipes per worker, read by the parent: 0 carries stdout, 1 stderr, 2 progress lines. A
// failed pipe or fork becomes an Outcome with TRELM_ERROR_UNKNOWN, so the port still appears in
// the summary.
void Fleet::Start(const Target& target) {
    int pipes[3][2];
    for (auto& ends : pipes) {
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            m_outcomes.push_back({target.number, TRELM_ERROR_UNKNOWN,
                                  std::string("cannot start a worker: ") + std::strerror(errno)});
            m_ended.push_back(m_outcomes.back());
            return;
        }
    }
    // Flushing first keeps output that is still buffered from being written twice, once by each
    // process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No exec follows the fork, so the child would otherwise hold every other worker's read
        // ends.
        for (const Worker& other : m_workers) {
            for (int fd : other.fds) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        for (auto& ends : pipes) {
            ::close(ends[0]);
        }
        // RunWorker's last step ends the worker process.
        RunWorker(target, pipes[0][1], pipes[1][1], pipes[2][1]);
    }
    // The parent keeps only the read ends, so a pipe reports end of file once the worker closes
    // its copies.
    for (auto& ends : pipes) {
        ::close(ends[1]);
    }
    if (pid < 0) {
        for (auto& ends : pipes) {
            ::close(ends[0]);
        }
        m_outcomes.push_back({target.number, TRELM_ERROR_UNKNOWN,
                              std::string("cannot start a worker: ") + std::strerror(errno)});
        m_ended.push_back(m_outcomes.back());
        return;
    }
    Worker worker;
    worker.pid = pid;
    worker.number = target.number;
    for (int i = 0; i < 3; ++i) {
        worker.fds[i] = pipes[i][0];
    }
    m_workers.push_back(std::move(worker));
}

void Fleet::RunWorker(const Target& target, int outFd, int errFd, int progressFd) {
    // Its own process group: Ctrl-C on the terminal reaches this process
    // only, which passes one stop on to every worker. The worker also stops
    // when this process dies.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ::close(outFd);
    ::close(errFd);
    CancelSignal::Install();
    if (!target.portsDir.empty()) {
        ::setenv("TRELM_PORTS", target.portsDir.c_str(), 1);
    }
    // The worker's own copy of the command line is narrowed to its one port. With per-port folders
    // its files go to a folder named after the port (for example "COM3"); otherwise it is marked
    // as sharing one folder.
    CommandLine line = m_line;
    line.port = target.number;
    line.portItems.clear();
    line.portAll = false;
    line.watch = false;
    if (m_line.perPortFolders) {
        line.portFolder = PortLabel(target.number);
    } else {
        line.sharedFolder = true;
    }
    Reporter reporter(line.json, line.quiet);
    // Its JSON objects name their port; this process passes them on as they are.
    reporter.NamePortInObjects(target.number);
    // Without bars the progress pipe is never written, and it closes when the worker ends.
    ProgressBar bar = m_drawBars ? ProgressBar::Feeding(progressFd) : ProgressBar(false);
    DeviceCommands(line, reporter, bar).Run();
    // The port gets its settings back and loses its lock file before the
    // worker ends (_exit runs no destructor that would close it).
    LibrarySession::EndProcess(reporter.ExitStatus());
}

void Fleet::WriteOut(const std::string& text, bool error) {
    EraseBars();
    FdWriter::WriteAll(error ? STDERR_FILENO : STDOUT_FILENO, text);
}

void Fleet::Say(unsigned number, const std::string& text, bool error) {
    WriteOut(PortLabel(number) + ": " + text + "\n", error);
    DrawBars();
}

void Fleet::Note(const std::string& text) {
    WriteOut(text + "\n", true);
    DrawBars();
}

void Fleet::SayJson(const std::string& object) {
    WriteOut(object + "\n", false);
    DrawBars();
}

// `which` is the pipe index. For example, the progress line "1024 4096 main.bin" gives done 1024,
// total 4096 and label "main.bin"; %n records the offset just past the blank after the second
// number. A line with fewer than two numbers is dropped.
void Fleet::Line(Worker& worker, int which, const std::string& text) {
    if (which == 2) {
        // Progress: "DONE TOTAL LABEL" or "-" for a cleared bar.
        Bar& bar = worker.bar;
        if (text == "-") {
            bar.active = false;
            return;
        }
        unsigned long long done = 0;
        unsigned long long total = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%llu %llu %n", &done, &total, &used) < 2) {
            return;
        }
        const std::string label = text.substr(static_cast<std::size_t>(used));
        // The start time resets when a bar appears or its label changes, so the elapsed time
        // counts for each file separately.
        if (!bar.active || label != bar.label) {
            bar.start = std::chrono::steady_clock::now();
        }
        bar.active = true;
        bar.done = done;
        bar.total = total;
        bar.label = label;
        return;
    }
    // JSON objects, also --record - objects among text lines, go out as
    // they are: they name their port themselves.
    if (which == 0 && (m_line.json || text.starts_with("{\"type\":\"record\""))) {
        WriteOut(text + "\n", false);
    } else {
        WriteOut(PortLabel(worker.number) + ": " + text + "\n", which == 1);
    }
}

// Reads at most one 4096-byte chunk per call. EINTR and EAGAIN leave the pipe open to be tried on
// the next poll.
void Fleet::Read(Worker& worker, int which) {
    char buffer[4096];
    const ssize_t n = ::read(worker.fds[which], buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    std::string& pending = worker.pending[which];
    // On end of file or an error, an unterminated last line is still passed on. The descriptor is
    // then set to -1, which Serve and Reap take as a closed stream.
    if (n <= 0) {
        if (!pending.empty()) {
            Line(worker, which, pending);
            pending.clear();
        }
        ::close(worker.fds[which]);
        worker.fds[which] = -1;
        return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // Only complete lines are handed on and the rest is kept. For example, pending "a\nb" gives
    // Line("a") and keeps "b".
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', start)) {
        Line(worker, which, pending.substr(start, end - start));
        start = end + 1;
    }
    pending.erase(0, start);
}

void Fleet::ForwardStop() {
    const int count = CancelSignal::Count();
    if (count <= m_stopsForwarded) {
        return;
    }
    // The first stop lets every worker finish or cancel its file cleanly; a
    // second one ends the workers at once, as it would a single run.
    for (int i = m_stopsForwarded; i < std::min(count, 2); ++i) {
        for (Worker& worker : m_workers) {
            ::kill(worker.pid, SIGTERM);
            worker.stopSent = true;
        }
    }
    m_stopsForwarded = count;
}

void Fleet::Reap() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        Worker& worker = *it;
        // A worker is waited for only after all three of its pipes are closed, and WNOHANG keeps
        // Serve from blocking on it.
        if (worker.fds[0] >= 0 || worker.fds[1] >= 0 || worker.fds[2] >= 0) {
            ++it;
            continue;
        }
        // Its output has ended; the process may still be closing its port.
        int status = 0;
        const pid_t done = ::waitpid(worker.pid, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) {
            ++it;
            continue;
        }
        Outcome outcome;
        outcome.number = worker.number;
        // A normal exit passes its exit code on as the status. Death by a signal becomes
        // TRELM_ERROR_UNKNOWN, with a message that is also written to stderr.
        if (WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        } else {
            const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            outcome.status = TRELM_ERROR_UNKNOWN;
            outcome.message = "the worker ended by signal " + std::to_string(signal) + " (" +
                              strsignal(signal) + ")";
            Say(worker.number, "trelmctl: " + m_line.commandName + ": " + outcome.message, true);
        }
        m_outcomes.push_back(outcome);
        m_ended.push_back(outcome);
        it = m_workers.erase(it);
    }
}

// Builds one poll list: each open worker pipe (`owners` maps its slot back to the worker and
// stream), then the caller's extra descriptors, then the signal descriptor. Returns whether any
// extra descriptor became ready.
bool Fleet::Serve(int waitMs, const std::vector<int>& extraFds) {
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, int>> owners;
    for (std::size_t w = 0; w < m_workers.size(); ++w) {
        for (int i = 0; i < 3; ++i) {
            if (m_workers[w].fds[i] >= 0) {
                fds.push_back({m_workers[w].fds[i], POLLIN, 0});
                owners.emplace_back(w, i);
            }
        }
    }
    for (int fd : extraFds) {
        fds.push_back({fd, POLLIN, 0});
    }
    // A stop signal ends the wait at once, also one that came just before it.
    const std::size_t signalSlot = fds.size();
    fds.push_back({CancelSignal::Descriptor(), POLLIN, 0});
    // A stop counted before this call goes out now rather than after the wait.
    ForwardStop();
    // Bars are redrawn while the workers run; the wait never outlasts a redraw.
    int timeout = waitMs;
    const bool redraw = m_drawBars && !m_workers.empty();
    // A worker whose output ended but that has not exited yet is looked at again soon.
    bool exiting = false;
    for (const Worker& worker : m_workers) {
        exiting = exiting || (worker.fds[0] < 0 && worker.fds[1] < 0 && worker.fds[2] < 0);
    }
    // For example, a wait of -1 with bars becomes 100 ms, or 20 ms when a worker is exiting; a
    // requested 50 ms is kept.
    if ((redraw || exiting) && (timeout < 0 || timeout > 100)) {
        timeout = exiting ? 20 : 100;
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    bool extraReady = false;
    if (ready > 0) {
        for (std::size_t k = 0; k < owners.size(); ++k) {
            // POLLHUP and POLLERR also lead to Read, whose read then returns 0 or fails and closes
            // the stream.
            if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                Read(m_workers[owners[k].first], owners[k].second);
            }
        }
        for (std::size_t k = owners.size(); k < signalSlot; ++k) {
            extraReady = extraReady || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        }
        if (fds[signalSlot].revents != 0) {
            CancelSignal::Drain(); // counted already; passed on below
        }
    }
    ForwardStop();
    Reap();
    DrawBars();
    return extraReady;
}

void Fleet::Wait() {
    // Serves with no time limit while Busy holds, then clears the bars from the screen.
    while (Busy()) {
        Serve(-1);
    }
    EraseBars();
}

// Hands over the outcomes gathered since the last call. m_outcomes keeps them all for Finish.
std::vector<Fleet::Outcome> Fleet::TakeEnded() {
    std::vector<Outcome> ended;
    ended.swap(m_ended);
    return ended;
}

void Fleet::EraseBars() {
    if (m_barLinesDrawn > 0) {
        // "ESC[nA" moves the cursor up n lines and "ESC[J" clears to the end of the screen,
        // removing the bar lines drawn last.
        FdWriter::WriteAll(STDERR_FILENO, "\033[" + std::to_string(m_barLinesDrawn) + "A\033[J");
        m_barLinesDrawn = 0;
    }
}

void Fleet::DrawBars() {
    if (!m_drawBars) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<const Worker*> shown;
    for (const Worker& worker : m_workers) {
        if (worker.bar.active) {
            shown.push_back(&worker);
        }
    }
    // A change in the number of bars is drawn at once; the same number is redrawn at most once per
    // interval.
    if (m_barLinesDrawn == static_cast<int>(shown.size()) && m_barLinesDrawn > 0 &&
        now - m_lastDraw < kRedrawInterval) {
        return;
    }
    // Sorting by port number keeps each bar on the same line from one redraw to the next.
    std::sort(shown.begin(), shown.end(),
              [](const Worker* a, const Worker* b) { return a->number < b->number; });
    const int width = TerminalWidth();
    std::string text;
    if (m_barLinesDrawn > 0) {
        text = "\033[" + std::to_string(m_barLinesDrawn) + "A\033[J";
    }
    for (const Worker* worker : shown) {
        const Bar& bar = worker->bar;
        const double elapsed = std::chrono::duration<double>(now - bar.start).count();
        text += ProgressBar::Render(PortLabel(worker->number) + " " + bar.label, bar.done,
                                    bar.total, elapsed, width) +
                "\n";
    }
    FdWriter::WriteAll(STDERR_FILENO, text);
    m_barLinesDrawn = static_cast<int>(shown.size());
    m_lastDraw = now;
}

// For example, outcomes COM3 status 0, COM5 status 7 and COM2 status 4 are sorted to 2, 3, 5. That
// gives exit status 4, two failures, and the text "COM2 <name> (code 4), COM5 <name> (code 7)".
int Fleet::Finish() {
    Wait();
    std::vector<Outcome> outcomes = m_outcomes;
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [](const Outcome& a, const Outcome& b) { return a.number < b.number; });
    int exitStatus = 0;
    std::size_t failed = 0;
    std::string failedText;
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const Outcome& outcome : outcomes) {
        if (outcome.status == 0) {
            continue;
        }
        if (exitStatus == 0) {
            exitStatus = outcome.status;
        }
        const std::string name = StatusName(outcome.status);
        JsonLine entry("failure");
        entry.Add("port", outcome.number)
            .Add("name", PortLabel(outcome.number))
            .Add("result", outcome.status)
            .Add("resultName", name);
        if (!outcome.message.empty()) {
            entry.Add("message", outcome.message);
        }
        // The entries of the list are the objects without their "type".
        nlohmann::ordered_json object = entry.Object();
        object.erase("type");
        failures.push_back(std::move(object));
        failedText += (failed == 0 ? "" : ", ") + PortLabel(outcome.number) + " " + name +
                      " (code " + std::to_string(outcome.status) + ")";
        ++failed;
    }
    const std::size_t devices = outcomes.size();
    if (m_line.json) {
        JsonLine summary("summary");
        summary.Add("command", m_line.commandName)
            .Add("devices", static_cast<int64_t>(devices))
            .Add("succeeded", static_cast<int64_t>(devices - failed))
            .Add("failed", static_cast<int64_t>(failed))
            .Add("failures", std::move(failures))
            .Add("exitStatus", exitStatus);
        SayJson(summary.Text());
    } else if (!m_line.quiet || failed > 0) {
        std::string text = m_line.commandName + ": " + std::to_string(devices) +
                           (devices == 1 ? " device, " : " devices, ") +
                           std::to_string(devices - failed) + " succeeded, " +
                           std::to_string(failed) + " failed";
        if (failed > 0) {
            text += ": " + failedText;
        }
        WriteOut(text + "\n", false);
    }
    return exitStatus;
}

} // namespace trelmctl
