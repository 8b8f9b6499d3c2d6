// Runs trelmctl as a child process, the way a script or a terminal user does:
// arguments, a working folder, environment overrides, and optionally another
// user. Standard output and standard error are captured; a running child can
// be watched line by line and sent signals.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cli::test {

struct CliResult {
    int exitStatus = -1; // the exit status, or -1 when the child died by a signal
    std::string out;
    std::string err;
    // The child's peak resident memory in KiB, VmHWM of /proc/PID/status,
    // read while it ran (at every look at its output, 50 ms apart at most).
    // (The kernel's figure at its end is no help: it counts what the child
    // had before exec, a copy of the test program.)
    long peakKb = 0;

    std::vector<std::string> OutLines() const;
};

class CliRunner {
public:
    CliRunner();
    ~CliRunner();
    CliRunner(const CliRunner&) = delete;
    CliRunner& operator=(const CliRunner&) = delete;

    // The folder the child starts in.
    void SetWorkingDirectory(std::string dir) { m_cwd = std::move(dir); }
    // Sets (or, with nullopt, removes) a variable in the child's environment.
    void SetEnv(const std::string& name, std::optional<std::string> value) {
        m_env[name] = std::move(value);
    }
    // Runs trelmctl through another program, e.g. {"/usr/bin/timeout", "-s",
    // "INT", "2"}: the first word is that program's full path.
    void SetWrapper(std::vector<std::string> wrapper) { m_wrapper = std::move(wrapper); }
    // The child drops to this user and group before it starts (needs root).
    void RunAs(uid_t uid, gid_t gid) {
        m_uid = uid;
        m_gid = gid;
    }

    // A child whose peak resident memory grows beyond this is killed at
    // once (a runaway must not take the machine's memory).
    void SetMemoryCeiling(long kb) { m_ceilingKb = kb; }

    // Runs to the end.
    CliResult Run(const std::vector<std::string>& args);

    // Starts the child and returns at once.
    void Start(const std::vector<std::string>& args);
    // Waits until complete lines of standard output contain `text` `times` times; false
    // on time-out or when the child ended first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                       std::size_t times = 1);
    void Signal(int signal) const;
    // What the running child wrote so far.
    const CliResult& Peek() const { return m_result; }
    // Waits for the child to end and collects the rest of its output.
    CliResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(90));

private:
    // Reads what is available on both pipes, waiting up to `wait`.
    void Pump(std::chrono::milliseconds wait);
    // Notes the running child's peak memory (and stops a runaway).
    void SampleMemory();

    std::string m_cwd;
    std::vector<std::string> m_wrapper;
    std::map<std::string, std::optional<std::string>> m_env;
    std::optional<uid_t> m_uid;
    std::optional<gid_t> m_gid;
    std::optional<long> m_ceilingKb;

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    CliResult m_result;
};

} // namespace cli::test
