// bench_station: a station loading many devices at once. 1, 4 and 16
// emulated devices, each on its own pseudo-terminal with its line paced at
// the baud rate, get the same load set through the station window (on Qt's
// offscreen platform); each round plugs in empty devices and measures the
// time until every port has passed, against the time of one device, and
// the worst lateness of a 10 ms timer on the window's thread (the longest
// time the window could not repaint or react).
//
//   bench_station [--baud N] [--files N] [--size BYTES] [--verify] [--repeat N]
//                 [--devices N,N,...]
#include "LanguageReader.h"
#include "Prompter.h"
#include "StationUnit.h"
#include "StationWindow.h"

#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Device i of a round is linked as port 11 + i, so 16 devices take ports 11 to 26.
constexpr unsigned kFirstCom = 11;
constexpr int kTickMs = 10;

struct Options {
    unsigned baud = 115200;
    int files = 4;
    int size = 6000;
    bool verify = false;
    int repeat = 3;
    // Replaced as a whole by --devices.
    std::vector<int> devices{1, 4, 16};
};

struct Emulator {
    devsim::Device device;
    devsim::PtyServer server{device};
};

struct Round {
    double seconds = 0;
    qint64 worstStallMs = 0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Reads the next argument into `out`. It returns false when that argument is missing or
        // not a positive number (atoi turns text such as "x" into 0), which falls through to the
        // usage message.
        const auto value = [&](int& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = std::atoi(argv[++i]);
            return out > 0;
        };
        int number = 0;
        if (arg == "--baud" && value(number)) {
            options.baud = static_cast<unsigned>(number);
        } else if (arg == "--files" && value(options.files)) {
        } else if (arg == "--size" && value(options.size)) {
            // Sizes above 65535 are cut to 65535.
            options.size = std::min(options.size, 65535);
        } else if (arg == "--repeat" && value(options.repeat)) {
        } else if (arg == "--verify") {
            options.verify = true;
        } else if (arg == "--devices" && i + 1 < argc) {
            // Items that are not positive numbers are dropped: "4,x,0,8" gives {4, 8}. A list left
            // empty fails at the end of parsing.
            options.devices.clear();
            for (const QString& item : QString::fromLocal8Bit(argv[++i]).split(u',')) {
                if (item.toInt() > 0) {
                    options.devices.push_back(item.toInt());
                }
            }
        } else {
            std::fprintf(stderr,
                         "usage: bench_station [--baud N] [--files N] [--size BYTES] [--verify] "
                         "[--repeat N] [--devices N,N,...]\n");
            return false;
        }
    }
    return !options.devices.empty();
}

// One round: `count` empty devices plugged in, the station started, until
// every port has passed.
Round RunRound(int count, const Options& options, const QString& ports, const QString& profile,
               const LanguageReader& texts) {
    // Fresh emulators each round, so every device starts empty; they are destroyed when the round
    // returns.
    std::vector<std::unique_ptr<Emulator>> emulators;
    for (int i = 0; i < count; ++i) {
        auto emulator = std::make_unique<Emulator>();
        emulator->device.setLineBaud(options.baud);
        std::string error;
        if (!emulator->server.start(&error) ||
            !emulator->server.linkInto(ports.toStdString(), kFirstCom + static_cast<unsigned>(i),
                                       &error)) {
            std::fprintf(stderr, "bench_station: %s\n", error.c_str());
            std::exit(1);
        }
        emulators.push_back(std::move(emulator));
    }
    QStringList portList;
    for (int i = 0; i < count; ++i) {
        portList << QString::number(kFirstCom + static_cast<unsigned>(i));
    }
    QFile file(profile);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The profile is rewritten each round for that round's ports. For example, 4 devices at 115200
    // give Ports=11,12,13,14 and Mode=baud=115200, with Folder set to the load folder beside the
    // profile.
    file.write(QStringLiteral("[Station]\nPorts=%1\nFolder=%2\nVerify=%3\nMode=baud=%4 parity=N "
                              "data=8 stop=1\n")
                   .arg(portList.join(u','), QFileInfo(profile).absolutePath() + "/load",
                        options.verify ? "1" : "0", QString::number(options.baud))
                   .toUtf8());
    file.close();

    LanguageReader errors;
    StationWindow station(profile, texts, errors);
    station.show();
    QElapsedTimer clock;
    // The clock starts before Start, so the round's time includes starting the station.
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Lateness is the gap between ticks less 10 ms: a 37 ms gap counts as 27.
        worst = std::max(worst, now - last - kTickMs);
        last = now;
    });
    tick.start();
    if (!station.Start()) {
        std::fprintf(stderr, "bench_station: %s\n", qPrintable(station.Problems().join(u'\n')));
        std::exit(1);
    }
    // Failed devices end the wait just as passed ones do; a round ends when every port has one
    // result.
    while (station.Passed() + station.Failed() < count) {
        // Each pass waits at most 5 ms, so the loop checks the counts and the time limit often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 600000) {
            std::fprintf(stderr, "bench_station: the devices did not finish in 10 minutes\n");
            std::exit(1);
        }
    }
    Round round;
    round.seconds = clock.elapsed() / 1000.0;
    round.worstStallMs = std::max<qint64>(worst, 0);
    // A failure only prints a message; the round's time still counts.
    if (station.Failed() > 0) {
        std::fprintf(stderr, "bench_station: %d devices failed\n", station.Failed());
    }
    return round;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even number of values this takes the upper middle.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller chose a platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 64;
    }
    // The device helper of this build serves the station's ports.
    setenv("QUARN_LINK_WORKER", QUARN_LINK_WORKER_PATH, 0);
    QApplication application(argc, argv);
    QTemporaryDir ports;
    QTemporaryDir work;
    if (!ports.isValid() || !work.isValid() || !QDir().mkpath(work.path() + "/load")) {
        std::fprintf(stderr, "bench_station: no temporary folder\n");
        return 1;
    }
    // TRELM_PORTS points at the folder where each round links its emulators.
    setenv("TRELM_PORTS", ports.path().toLocal8Bit().constData(), 1);
    for (int i = 0; i < options.files; ++i) {
        QFile file(work.path() + QStringLiteral("/load/file%1.dat").arg(i));
        file.open(QIODevice::WriteOnly);
        QByteArray bytes(options.size, Qt::Uninitialized);
        for (int b = 0; b < options.size; ++b) {
            // The pattern adds the file index, so the files of the load set differ.
            bytes[b] = static_cast<char>((b * 13 + i) & 0xFF);
        }
        file.write(bytes);
    }
    // One LanguageReader serves every round.
    const LanguageReader texts;
    const QString profile = work.path() + QStringLiteral("/station.ini");
    std::printf("bench_station: %d files of %d bytes per device, %u baud%s, median of %d\n",
                options.files, options.size, options.baud, options.verify ? ", verified" : "",
                options.repeat);
    std::printf("%8s  %10s  %12s  %14s\n", "devices", "seconds", "vs one", "worst stall ms");
    double one = 0;
    for (int count : options.devices) {
        std::vector<double> seconds;
        qint64 worstStall = 0;
        for (int r = 0; r < options.repeat; ++r) {
            const Round round = RunRound(count, options, ports.path(), profile, texts);
            seconds.push_back(round.seconds);
            worstStall = std::max(worstStall, round.worstStallMs);
        }
        const double median = Median(seconds);
        // The reference is the first count in the list, not necessarily 1: with --devices 4,16 the
        // 16-device median is divided by the 4-device one.
        if (count == options.devices.front()) {
            one = median;
        }
        // A reference of 0 prints 0.000 instead of dividing by it.
        std::printf("%8d  %10.2f  %12.3f  %14lld\n", count, median, one > 0 ? median / one : 0.0,
                    static_cast<long long>(worstStall));
        // Each row appears as soon as its count has been measured.
        std::fflush(stdout);
    }
    return 0;
}
