// bench_sync: what sync saves when little has changed. 20 files of 2 to 10 kB
// on an emulator whose line is paced at 115200 baud: the time trelmctl takes
// to put all 20 onto an empty device, and the time of a sync after one of them
// changed (the smallest, a middle-sized and the largest, in turn), with the
// ratio of the two. Times run from starting trelmctl to its end.
//
//   bench_sync [--repeat N] [--baud RATE]
#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include "NumberOptions.h"
#include "TrelmctlRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 20;
constexpr std::size_t kSmallest = 2048;
constexpr std::size_t kLargest = 10240;

struct Options {
    int repeat = 3;
    uint32_t baud = 115200;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    return bench::NumberOptions::Parse(argc, argv, [&](const std::string& name, long value) {
        if (name == "--repeat") {
            options.repeat = static_cast<int>(value);
        } else if (name == "--baud") {
            options.baud = static_cast<uint32_t>(value);
        } else {
            return false;
        }
        return true;
    });
}

// Sizes rise evenly with the index, using integer division: index 0 gives 2048, 19 gives 10240,
// and 10 gives 2048 + 81920 / 19 = 6359.
std::size_t SizeOf(int index) {
    return kSmallest + static_cast<std::size_t>(index) * (kLargest - kSmallest) / (kFiles - 1);
}

std::string NameOf(int index) {
    char name[16];
    // Two digits keep the names f00.dat to f19.dat in index order.
    std::snprintf(name, sizeof name, "f%02d.dat", index);
    return name;
}

// The content of file `index` in its `version`.
std::string Content(int index, int version) {
    std::string data(SizeOf(index), '\0');
    // The seed mixes index and version, so the same pair always gives the same bytes and the check
    // after each sync can rebuild what it expects.
    uint32_t state = static_cast<uint32_t>(index * 7919 + version * 104729 + 1);
    for (char& c : data) {
        state = state * 1664525u + 1013904223u;
        // Each step of the linear congruential sequence supplies its top byte.
        c = static_cast<char>(state >> 24);
    }
    return data;
}

void Write(const std::filesystem::path& path, const std::string& data, std::time_t modified) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    // UTIME_OMIT leaves the access time alone; only the modification time is set to `modified`.
    const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

double Median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// One run of trelmctl, timed; false (with a message) when it failed.
bool Timed(const std::vector<std::string>& args, std::vector<double>& runs) {
    const auto start = std::chrono::steady_clock::now();
    const int status = bench::RunTrelmctl(args);
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
        std::fprintf(stderr, "bench_sync: trelmctl ended with %d\n", status);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_sync [--repeat N] [--baud RATE]\n");
        return 2;
    }
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bench-sync-" + std::to_string(::getpid()));
    const std::filesystem::path portsDir = root / "ports";
    const std::filesystem::path folder = root / "load";
    std::filesystem::create_directories(portsDir);
    std::filesystem::create_directories(folder);
    // One day back, so the times given to the files stay in the past even after many versions.
    const std::time_t base = std::time(nullptr) - 86400;
    // One put command names all 20 files.
    std::vector<std::string> putArgs = {"--quiet", "--port", "1", "put"};
    uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        Write(folder / NameOf(i), Content(i, 0), base);
        putArgs.push_back((folder / NameOf(i)).string());
        total += SizeOf(i);
    }
    ::setenv("TRELM_PORTS", portsDir.c_str(), 1);
    // setLineBaud paces the emulator's line at the chosen rate.
    devsim::Device device;
    devsim::PtyServer server{device};
    device.setLineBaud(options.baud);
    std::string error;
    // Linked as port 1, the port every command names.
    if (!server.start(&error) || !server.linkInto(portsDir.string(), 1, &error)) {
        std::fprintf(stderr, "bench_sync: emulator: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::string> syncArgs = {"--quiet", "--port", "1", "sync", folder.string()};

    std::printf("%d files of %zu to %zu bytes (%llu in all) at %u baud, median of %d runs\n",
                kFiles, kSmallest, kLargest, static_cast<unsigned long long>(total), options.baud,
                options.repeat);
    std::printf("%-34s %10s %8s\n", "case", "elapsed s", "ratio");
    std::vector<double> putRuns;
    for (int r = 0; r < options.repeat; ++r) {
        // The device is emptied before each run, so every put lands on an empty device; after the
        // last run it holds all 20 files for the syncs.
        device.clearFiles();
        if (!Timed(putArgs, putRuns)) {
            return 1;
        }
    }
    const double putAll = Median(putRuns);
    // The put is the reference, so its ratio is 1.
    std::printf("%-34s %10.2f %8s\n", "put all 20 (empty device)", putAll, "1.00x");

    // `version` carries on across all cases. With 3 runs, f00 gets versions 1 to 3, f10 versions 4
    // to 6 and f19 versions 7 to 9, each 60 s later than the one before.
    int version = 1;
    // The smallest, a middle-sized and the largest file: indices 0, 10 and 19.
    for (const int changed : {0, kFiles / 2, kFiles - 1}) {
        std::vector<double> syncRuns;
        for (int r = 0; r < options.repeat; ++r) {
            // The device holds all 20; then one file changes its content and
            // its modification time.
            Write(folder / NameOf(changed), Content(changed, version), base + 60 * version);
            ++version;
            if (!Timed(syncArgs, syncRuns)) {
                return 1;
            }
            const auto onDevice = device.file(NameOf(changed));
            // After the increment, version - 1 is the version just written.
            const std::string expected = Content(changed, version - 1);
            // A sync that ends with status 0 but leaves the old content still counts as a failure.
            if (!onDevice ||
                std::string(onDevice->data.begin(), onDevice->data.end()) != expected) {
                std::fprintf(stderr, "bench_sync: %s did not arrive\n", NameOf(changed).c_str());
                return 1;
            }
        }
        const double median = Median(syncRuns);
        char label[64];
        std::snprintf(label, sizeof label, "sync, %s changed (%zu bytes)", NameOf(changed).c_str(),
                      SizeOf(changed));
        // The ratio is the sync's median divided by the put-all median.
        std::printf("%-34s %10.2f %7.3fx\n", label, median, median / putAll);
    }
    // These runs follow the last sync with no file written in between.
    std::vector<double> idleRuns;
    for (int r = 0; r < options.repeat; ++r) {
        if (!Timed(syncArgs, idleRuns)) {
            return 1;
        }
    }
    const double idle = Median(idleRuns);
    std::printf("%-34s %10.2f %7.3fx\n", "sync, nothing changed", idle, idle / putAll);
    server.stop();
    // The folder is removed only on this path; the early returns leave it behind.
    std::filesystem::remove_all(root);
    return 0;
}
