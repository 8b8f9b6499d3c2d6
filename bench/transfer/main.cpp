// bench_transfer: how close copies and listings come to what the serial line
// allows. Each case runs against the in-process device emulator with its line
// paced at the given rate; the wire time is the bytes the emulator counted
// on the line (both directions) x 10 / baud, and efficiency = wire time /
// elapsed time. Unpaced runs give the library's and the emulator's own cost
// per request/reply exchange. Further sections: the fastest rate with a
// CPU-bound process on every core, the fastest rate with the processors kept
// out of deep idle states, the same device through ser2net (raw TCP and
// RFC 2217) against the direct line, and a USB adapter's latency timer.
//
//   bench_transfer [--repeat N] [--baud RATE]... [--unpaced-repeat N] [--only to|from|list]
//                  [--section paced|loaded|awake|network|adapter|unpaced]... [--awake]
//
// --awake keeps the processors out of deep idle states for the whole run
// (needs root), for every section alike.
//
// Each paced case runs N times (default 3); the median elapsed time is shown,
// with the efficiency of the slowest and the fastest run.
#include "TransferBench.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int repeat = 3;
    int unpacedRepeat = 5;
    std::vector<uint32_t> bauds;
    std::string only;                  // "to", "from" or "list": run just that operation
    std::vector<std::string> sections; // empty: all
    bool awake = false;                // every section with the processors kept awake
};

bool Wanted(const Options& options, const std::string& section) {
    return options.sections.empty() || std::find(options.sections.begin(), options.sections.end(),
                                                 section) != options.sections.end();
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--repeat" || arg == "--unpaced-repeat" || arg == "--baud") && i + 1 < argc) {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (value <= 0) {
                return false;
            }
            if (arg == "--repeat") {
                options.repeat = static_cast<int>(value);
            } else if (arg == "--unpaced-repeat") {
                options.unpacedRepeat = static_cast<int>(value);
            } else {
                options.bauds.push_back(static_cast<uint32_t>(value));
            }
        } else if (arg == "--section" && i + 1 < argc) {
            const std::string section = argv[++i];
            if (section != "paced" && section != "loaded" && section != "awake" &&
                section != "network" && section != "adapter" && section != "unpaced") {
                return false;
            }
            options.sections.push_back(section);
        } else if (arg == "--awake") {
            options.awake = true;
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
            if (options.only != "to" && options.only != "from" && options.only != "list") {
                return false;
            }
        } else {
            return false;
        }
    }
    if (options.bauds.empty()) {
        options.bauds = {115200, 921600};
    }
    return true;
}

// Runs a case `times` times and returns the runs with the median, the
// shortest and the longest elapsed time.
bool Median(TransferBench& bench, TransferBench::Operation operation, uint32_t baud, int times,
            Measurement& median, Measurement* fastest = nullptr, Measurement* slowest = nullptr) {
    std::vector<Measurement> runs;
    for (int i = 0; i < times; ++i) {
        Measurement m;
        std::string error;
        if (!bench.Run(operation, baud, m, error)) {
            std::fprintf(stderr, "bench_transfer: %s at %u baud: %s\n",
                         TransferBench::Name(operation).c_str(), baud, error.c_str());
            return false;
        }
        runs.push_back(m);
    }
    std::sort(runs.begin(), runs.end(), [](const Measurement& a, const Measurement& b) {
        return a.elapsedSeconds < b.elapsedSeconds;
    });
    median = runs[runs.size() / 2];
    if (fastest != nullptr) {
        *fastest = runs.front();
    }
    if (slowest != nullptr) {
        *slowest = runs.back();
    }
    return true;
}

// A CPU-bound process on every core for its lifetime: the load a busy
// production PC puts beside the loader.
class Load {
public:
    Load() {
        const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile uint64_t counter = 0;
                for (;;) {
                    counter = counter + 1;
                }
            }
            if (pid > 0) {
                m_pids.push_back(pid);
            }
        }
    }
    ~Load() {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    std::size_t Processes() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// While it lives, asks the kernel's power management for an idle exit
// latency of zero (the interface latency-measuring tools such as cyclictest
// use): an idle processor then waits for work by polling instead of halting,
// so a wake-up costs no exit from a sleep state. Needs root; the request ends
// when the file is closed.
class AwakeProcessors {
public:
    AwakeProcessors() {
        m_fd = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = std::string("/dev/cpu_dma_latency: ") + std::strerror(errno);
            return;
        }
        const int32_t zero = 0;
        if (::write(m_fd, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
            m_error = std::string("/dev/cpu_dma_latency: ") + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~AwakeProcessors() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    AwakeProcessors(const AwakeProcessors&) = delete;
    AwakeProcessors& operator=(const AwakeProcessors&) = delete;
    bool Held() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

void PrintPacedHeader() {
    std::printf("%-31s %8s %10s %10s %10s %10s %11s %13s\n", "case", "baud", "exchanges", "bytes",
                "elapsed s", "wire s", "efficiency", "(worst-best)");
}

// Runs every operation at every rate and prints a line each; false when a
// run failed.
bool PacedTable(TransferBench& bench, const std::vector<TransferBench::Operation>& operations,
                const std::vector<uint32_t>& bauds, int repeat) {
    bool ok = true;
    for (const uint32_t baud : bauds) {
        for (const auto operation : operations) {
            Measurement m;
            Measurement fastest;
            Measurement slowest;
            if (!Median(bench, operation, baud, repeat, m, &fastest, &slowest)) {
                ok = false;
                continue;
            }
            std::printf("%-31s %8u %10llu %10llu %10.3f %10.3f %11.3f  (%.3f-%.3f)\n",
                        m.operation.c_str(), m.baud, static_cast<unsigned long long>(m.exchanges),
                        static_cast<unsigned long long>(m.lineBytes), m.elapsedSeconds,
                        m.WireSeconds(), m.Efficiency(), slowest.Efficiency(),
                        fastest.Efficiency());
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_transfer [--repeat N] [--unpaced-repeat N] "
                             "[--baud RATE]... [--only to|from|list] "
                             "[--section paced|loaded|awake|network|adapter|unpaced]... "
                             "[--awake]\n");
        return 2;
    }
    std::optional<AwakeProcessors> awakeThroughout;
    if (options.awake) {
        awakeThroughout.emplace();
        if (!awakeThroughout->Held()) {
            std::fprintf(stderr, "bench_transfer: --awake: %s\n", awakeThroughout->Error().c_str());
            return 1;
        }
        std::printf("Every section with the processors kept out of deep idle states\n\n");
    }
    TransferBench bench;
    std::string error;
    if (!bench.Start(error)) {
        std::fprintf(stderr, "bench_transfer: %s\n", error.c_str());
        return 1;
    }
    std::vector<TransferBench::Operation> operations;
    if (options.only.empty() || options.only == "to") {
        operations.push_back(TransferBench::Operation::CopyToDevice);
    }
    if (options.only.empty() || options.only == "from") {
        operations.push_back(TransferBench::Operation::CopyFromDevice);
    }
    if (options.only.empty() || options.only == "list") {
        operations.push_back(TransferBench::Operation::ListFiles);
    }
    bool ok = true;

    if (Wanted(options, "paced")) {
        std::printf("Paced line (median of %d runs)\n", options.repeat);
        PrintPacedHeader();
        ok = PacedTable(bench, operations, options.bauds, options.repeat) && ok;
    }

    if (Wanted(options, "loaded")) {
        const uint32_t fastest = *std::max_element(options.bauds.begin(), options.bauds.end());
        const Load load;
        std::printf("\nLoaded machine: a CPU-bound process on each of %zu cores (median of %d "
                    "runs)\n",
                    load.Processes(), options.repeat);
        PrintPacedHeader();
        ok = PacedTable(bench, operations, {fastest}, options.repeat) && ok;
    }

    if (Wanted(options, "awake")) {
        const uint32_t fastest = *std::max_element(options.bauds.begin(), options.bauds.end());
        const AwakeProcessors awake;
        if (awake.Held()) {
            std::printf("\nQuiet machine, processors kept out of deep idle states (median of %d "
                        "runs)\n",
                        options.repeat);
            PrintPacedHeader();
            ok = PacedTable(bench, operations, {fastest}, options.repeat) && ok;
        } else {
            std::fprintf(stderr, "bench_transfer: awake section skipped: %s\n",
                         awake.Error().c_str());
        }
    }

    if (Wanted(options, "network")) {
        std::printf("\nThrough ser2net on 127.0.0.1, nodelay on its side (median of %d runs)\n",
                    options.repeat);
        std::printf("%-31s %-22s %8s %10s %10s %11s %10s\n", "case", "route", "baud", "elapsed s",
                    "wire s", "efficiency", "of direct");
        for (const uint32_t baud : options.bauds) {
            for (const auto operation : operations) {
                Measurement direct;
                std::string routeError;
                if (!bench.SetRoute(TransferBench::Route::Direct, routeError) ||
                    !Median(bench, operation, baud, options.repeat, direct)) {
                    ok = false;
                    continue;
                }
                for (const auto route :
                     {TransferBench::Route::RawTcp, TransferBench::Route::Telnet}) {
                    Measurement m;
                    if (!bench.SetRoute(route, routeError)) {
                        std::fprintf(stderr, "bench_transfer: %s\n", routeError.c_str());
                        ok = false;
                        break;
                    }
                    if (!Median(bench, operation, baud, options.repeat, m)) {
                        ok = false;
                        continue;
                    }
                    std::printf("%-31s %-22s %8u %10.3f %10.3f %11.3f %10.3f\n",
                                m.operation.c_str(), TransferBench::Name(route).c_str(), baud,
                                m.elapsedSeconds, m.WireSeconds(), m.Efficiency(),
                                direct.elapsedSeconds / m.elapsedSeconds);
                }
            }
        }
        std::string routeError;
        bench.SetRoute(TransferBench::Route::Direct, routeError);
    }

    if (Wanted(options, "adapter")) {
        std::printf("\nThrough a USB adapter with a latency timer (median of %d runs)\n",
                    options.repeat);
        std::printf("%-31s %8s %10s %10s %10s %11s\n", "case", "baud", "timer ms", "elapsed s",
                    "wire s", "efficiency");
        for (const uint32_t latency : {16u, 1u}) {
            bench.SetAdapterLatency(latency);
            for (const uint32_t baud : options.bauds) {
                for (const auto operation : operations) {
                    Measurement m;
                    if (!Median(bench, operation, baud, options.repeat, m)) {
                        ok = false;
                        continue;
                    }
                    std::printf("%-31s %8u %10u %10.3f %10.3f %11.3f\n", m.operation.c_str(), baud,
                                latency, m.elapsedSeconds, m.WireSeconds(), m.Efficiency());
                }
            }
        }
        bench.SetAdapterLatency(0);
    }

    if (!Wanted(options, "unpaced")) {
        return ok ? 0 : 1;
    }
    std::printf("\nUnpaced line (median of %d runs)\n", options.unpacedRepeat);
    std::printf("%-31s %10s %10s %22s\n", "case", "exchanges", "elapsed s", "us per exchange");
    for (const auto operation : operations) {
        Measurement m;
        if (!Median(bench, operation, 0, options.unpacedRepeat, m)) {
            ok = false;
            continue;
        }
        std::printf("%-31s %10llu %10.4f %22.1f\n", m.operation.c_str(),
                    static_cast<unsigned long long>(m.exchanges), m.elapsedSeconds,
                    m.OverheadPerExchangeMicros());
    }
    return ok ? 0 : 1;
}
