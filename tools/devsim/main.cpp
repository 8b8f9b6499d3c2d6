// trelm-devsim: serves an emulated device with an NV file store on a
// pseudo-terminal and offers it as a COM port through a TRELM_PORTS folder.
#include "devsim/CommandTable.h"
#include "devsim/Device.h"
#include "devsim/Fault.h"
#include "devsim/PortsFolder.h"
#include "devsim/PtyServer.h"
#include "devsim/StoreFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <getopt.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Printed as it stands by --help; the option names it lists are the ones in kOptions below.
constexpr const char* Usage = R"(Usage: trelm-devsim [OPTION]...
Serves an emulated device with an NV file store on a pseudo-terminal and
offers it as a COM port: the link DIR/comN points to the pseudo-terminal, and
the library and the program use DIR as their port map when TRELM_PORTS names
it. Runs until Ctrl+C (SIGINT) or SIGTERM.

Options:
  --ports-dir DIR     folder to use as TRELM_PORTS; created if missing (mode
                      0700); refused unless it is the user's own and nobody
                      else may write to it (default: $TRELM_PORTS if set,
                      else $XDG_RUNTIME_DIR/trelm-ports, else
                      /tmp/trelm-ports-UID)
  --com N             COM port number, 1 to 255 (default 1): the link DIR/comN
  --store DIR         load the device's files from DIR at start and save them
                      back there on exit (data files plus DIR/devsim.manifest)
  --seed FILE[:ATTR]  add FILE to the store under its own name in lower case;
                      ATTR: r read-only, h hidden, rh both, or a number
                      (bit 0 read-only, bit 1 hidden); repeatable
  --baud N            pace the line: each byte takes 10/N seconds each way
  --adapter-latency MS
                      answer through a USB serial adapter whose latency timer
                      is MS milliseconds: answer bytes are held until 62 have
                      gathered or MS ms have passed (16 is a common default,
                      1 the best setting)
  --fault RULE        script a fault (repeatable; the first rule that hits a
                      request decides)
  --info A,B          the two device-information values of the wake-up reply
                      (default 2,1)
  --max-files N       most files the store holds (default 200)
  --capacity BYTES    file space of the store (default 1048576)
  --max-open N        most open files, as reported (default 8)
  --buffer-size N     total file buffer size, as reported (default 4096)
  --list-packet N     listing data bytes per data packet, 1 to 252 (default 100)
  --trace             print every exchange on standard error
  --help              show this text
  --version           show the version

Fault RULE: TARGET[@WHEN]=ACTION[:ARG]
  TARGET  a command name (e.g. CREATE_NV_FILE_DATA_PACKET), a code (0x1309),
          or * for every request
  WHEN    which occurrences of TARGET, counted from 1: N, N-M, N- or *,
          several joined by commas; left out = every occurrence
  ACTION  nak             answer 40 0F (request refused)
          word:W          answer the word W, e.g. word:0x0F80 sends 80 0F
          silent          no answer at all
          badsum          the reply's checksum is one off
          wrongcode[:C]   the reply carries code C (default: the request code)
          truncate[:N]    the answer loses its last N bytes (default 1)
          extra[:N]       N stray bytes follow the answer (default 1)
          short[:N]       the reply frame holds N payload bytes fewer (default 1),
                          with a checksum that fits
          long[:N]        the reply frame holds N payload bytes more (default 1),
                          with a checksum that fits
          packet:N|+N|-N  a data-packet reply names packet N, or the real
                          number shifted by N
          repeat          a create data packet is refused and asked for again
          status:N        the reply carries device status N
          hangup          the line is closed (a new one is plugged in at once)
          delay:MS        the answer comes MS milliseconds late
          baud:N          the answer is paced at N baud
          ACTION+extra[:N]  N stray bytes follow what ACTION sends (default 1)

Examples:
  trelm-devsim --com 3 --seed notes.txt --seed boot.cfg:rh
  trelm-devsim --store ~/devstore --baud 9600
  trelm-devsim --fault 'CREATE_NV_FILE_DATA_PACKET@2=repeat' --fault 'WAKE_UP_DUT@1-3=silent'
)";

#ifndef TRELM_DEVSIM_VERSION
// Used when the build does not define the version; only --version prints it.
#define TRELM_DEVSIM_VERSION "0"
#endif

// Settings taken from the command line. config goes to the Device as it is, and the rest is used
// by main.
struct Options {
    // Starts as TRELM_PORTS or the default folder; --ports-dir replaces it.
    std::string portsDir;
    unsigned com = 1;
    std::string storeDir;
    // Kept as text: seeds are read and rules parsed in main, after all options have been taken.
    std::vector<std::string> seeds;
    std::vector<std::string> faults;
    devsim::DeviceConfig config;
    bool trace = false;
};

// Exit code 2 marks a usage error, apart from 1 for run-time failures and 3 for a refused ports
// folder.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "trelm-devsim: %s\nTry 'trelm-devsim --help'.\n", message.c_str());
    std::exit(2);
}

// strtoul with base 0 also takes 0x hex and leading-zero octal, so "0x10" gives 16 and "010" gives
// 8.
unsigned long number(const std::string& option, const std::string& text, unsigned long min,
                     unsigned long max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // A leading '-' is refused because strtoul would negate it, turning "-1" into the largest
    // unsigned long. Empty text, trailing characters and out-of-range values (ERANGE) fail too.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value < min ||
        value > max) {
        usageError(option + " needs a number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not \"" + text + "\"");
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    // An empty TRELM_PORTS counts as unset.
    if (const char* env = std::getenv("TRELM_PORTS"); env != nullptr && *env != '\0') {
        o.portsDir = env;
    } else {
        o.portsDir = devsim::defaultPortsFolder();
    }
    // The long-option values start at 256, so none can equal the short option 'h' or the ':' and
    // '?' that getopt_long returns for errors.
    enum : int {
        PortsDir = 256,
        Com,
        Store,
        Seed,
        Fault,
        Baud,
        AdapterLatency,
        Info,
        MaxFiles,
        Capacity,
        MaxOpen,
        BufferSize,
        ListPacket,
        Trace,
        Version,
    };
    static const option kOptions[] = {
        {"ports-dir", required_argument, nullptr, PortsDir},
        {"com", required_argument, nullptr, Com},
        {"store", required_argument, nullptr, Store},
        {"seed", required_argument, nullptr, Seed},
        {"fault", required_argument, nullptr, Fault},
        {"baud", required_argument, nullptr, Baud},
        {"adapter-latency", required_argument, nullptr, AdapterLatency},
        {"info", required_argument, nullptr, Info},
        {"max-files", required_argument, nullptr, MaxFiles},
        {"capacity", required_argument, nullptr, Capacity},
        {"max-open", required_argument, nullptr, MaxOpen},
        {"buffer-size", required_argument, nullptr, BufferSize},
        {"list-packet", required_argument, nullptr, ListPacket},
        {"trace", no_argument, nullptr, Trace},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };
    // The messages are the program's own; "+": the first operand ends the options.
    opterr = 0;
    for (;;) {
        // Taken before getopt_long moves optind, so argv[previous] is the option word as typed.
        // For "--com=0" the message names "--com", because the name is cut at '='.
        const int previous = optind;
        // "+" stops at the first operand, and ":" makes a missing value return ':' instead of '?'.
        const int choice = getopt_long(argc, argv, "+:h", kOptions, nullptr);
        if (choice == -1) {
            break;
        }
        const std::string arg = argv[previous];
        const std::string name = arg.substr(0, arg.find('='));
        const std::string value = optarg != nullptr ? optarg : "";
        switch (choice) {
        case 'h':
            std::fputs(Usage, stdout);
            std::exit(0);
        case Version:
            std::printf("trelm-devsim %s\n", TRELM_DEVSIM_VERSION);
            std::exit(0);
        case Trace:
            o.trace = true;
            break;
        // usageError does not return, so these cases never fall through to the next one.
        case ':':
            usageError(name + " needs a value");
        case '?':
            usageError("unknown option " + name);
        case PortsDir:
            o.portsDir = value;
            break;
        case Com:
            o.com = static_cast<unsigned>(number(name, value, 1, 255));
            break;
        case Store:
            o.storeDir = value;
            break;
        case Seed:
            o.seeds.push_back(value);
            break;
        case Fault:
            o.faults.push_back(value);
            break;
        case Baud:
            // Starts at 1 because 0 means no pacing in DeviceConfig; leaving the option out keeps
            // it off.
            o.config.lineBaud = static_cast<uint32_t>(number(name, value, 1, 10000000));
            break;
        case AdapterLatency:
            // 0 is allowed and means no adapter.
            o.config.adapterLatencyMs = static_cast<uint32_t>(number(name, value, 0, 255));
            break;
        case Info: {
            // Splits at the first comma: "2,1" gives 2 and 1, while "2,1,3" fails because "1,3" is
            // not a number.
            const auto comma = value.find(',');
            if (comma == std::string::npos) {
                usageError("--info needs two values: A,B");
            }
            o.config.infoValue1 =
                static_cast<uint8_t>(number(name, value.substr(0, comma), 0, 255));
            o.config.infoValue2 =
                static_cast<uint8_t>(number(name, value.substr(comma + 1), 0, 255));
            break;
        }
        case MaxFiles:
            o.config.maxFiles = static_cast<uint32_t>(number(name, value, 0, 65535));
            break;
        case Capacity:
            o.config.maxTotalBytes = static_cast<uint32_t>(number(name, value, 0, 0xFFFFFFFF));
            break;
        case MaxOpen:
            o.config.maxOpenFiles = static_cast<uint16_t>(number(name, value, 0, 65535));
            break;
        case BufferSize:
            o.config.totalBufferSize = static_cast<uint32_t>(number(name, value, 0, 0xFFFFFFFF));
            break;
        case ListPacket:
            // The range of DeviceConfig::listPacketSize: the reply adds three bytes, and its
            // payload must stay within 255.
            o.config.listPacketSize = static_cast<uint8_t>(number(name, value, 1, 252));
            break;
        default:
            usageError("unknown option " + name);
        }
    }
    // Since "+" ends the options at the first operand, any operand left over is reported, so the
    // program accepts none.
    if (optind < argc) {
        usageError(std::string("unknown option ") + argv[optind]);
    }
    return o;
}

// Shows at most 48 bytes, then " ...". Each " %02X" is three characters plus the terminator, which
// just fits b.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 48) {
            text += " ...";
            break;
        }
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += b;
    }
    return text;
}

void traceExchange(const devsim::Exchange& ex) {
    // The code is read low byte first: 09 13 gives 0x1309. A request shorter than two bytes is
    // shown as "?".
    const std::string name = ex.request.size() >= 2
                                 ? devsim::CommandTable::label(
                                       static_cast<uint16_t>(ex.request[0] | (ex.request[1] << 8)))
                                 : std::string("?");
    // A hang-up, an empty answer (a silent fault) or the answer's bytes.
    std::fprintf(stderr, "-> %s: %s\n<- %s\n", name.c_str(), hex(ex.request).c_str(),
                 ex.hangUp           ? "(line hung up)"
                 : ex.answer.empty() ? "(no answer)"
                                     : hex(ex.answer).c_str());
}

// start() stops a server that is already running, so after a hang-up this plugs in a fresh
// pseudo-terminal. linkInto then points DIR/comN at the new slave, replacing the old link.
bool serve(devsim::PtyServer& server, const Options& o) {
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "trelm-devsim: cannot open a pseudo-terminal: %s\n", error.c_str());
        return false;
    }
    if (!server.linkInto(o.portsDir, o.com, &error)) {
        std::fprintf(stderr, "trelm-devsim: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);

    // Anyone who may write to the ports folder decides where COM N leads.
    std::string folderError;
    // Checked before any device state is built, and refused with exit code 3.
    if (!devsim::preparePortsFolder(o.portsDir, &folderError)) {
        std::fprintf(stderr, "trelm-devsim: refusing the ports folder: %s\n", folderError.c_str());
        return 3;
    }

    devsim::Device device(o.config);
    // Rules are added in command-line order, which matters because the first rule that hits a
    // request decides.
    for (const std::string& rule : o.faults) {
        std::string error;
        if (!device.addFault(rule, &error)) {
            usageError(error);
        }
    }

    std::optional<devsim::StoreFolder> folder;
    if (!o.storeDir.empty()) {
        // putFile ignores the store limits, so a saved store larger than the configured capacity
        // still loads. Warnings are printed without stopping.
        folder.emplace(o.storeDir);
        std::vector<devsim::NvFile> files;
        std::string error;
        if (!folder->load(files, &error)) {
            std::fprintf(stderr, "trelm-devsim: cannot load the store: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& w : folder->warnings()) {
            std::fprintf(stderr, "trelm-devsim: store: %s\n", w.c_str());
        }
        for (devsim::NvFile& f : files) {
            device.putFile(std::move(f));
        }
    }
    for (const std::string& seed : o.seeds) {
        devsim::NvFile file;
        std::string error;
        if (!devsim::StoreFolder::readSeed(seed, file, &error)) {
            std::fprintf(stderr, "trelm-devsim: --seed %s\n", error.c_str());
            return 1;
        }
        if (device.file(file.name)) {
            std::fprintf(stderr, "trelm-devsim: --seed replaces the stored %s\n",
                         file.name.c_str());
        }
        if (!device.putFile(std::move(file), &error)) {
            std::fprintf(stderr, "trelm-devsim: --seed %s: %s\n", seed.c_str(), error.c_str());
            return 1;
        }
    }

    // Signals are taken by this thread alone, with sigtimedwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked before the server thread exists, which inherits this mask, so the signals stay
    // pending for sigtimedwait instead of ending the process at once. SIGHUP is included so that
    // closing the terminal also saves the store.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devsim::PtyServer server(device);
    if (o.trace) {
        server.setTrace(traceExchange);
    }
    if (!serve(server, o)) {
        return 1;
    }
    std::printf("trelm-devsim: device ready with %zu file(s)\n"
                "  COM port: %u (COM%u)\n"
                "  port map: %s (%s -> %s)\n"
                "Point the library and the program at it with:\n"
                "  export TRELM_PORTS=%s\n"
                "Stop with Ctrl+C.\n",
                device.files().size(), o.com, o.com, o.portsDir.c_str(), server.linkPath().c_str(),
                server.slavePath().c_str(), o.portsDir.c_str());
    std::fflush(stdout);

    int exitCode = 0;
    for (;;) {
        // The tick limits how long a hang-up goes unnoticed before a new line is plugged in.
        const timespec tick{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&signals, nullptr, &tick);
        // sigtimedwait returns -1 on a timeout or an interruption, so only a real signal stops the
        // loop.
        if (sig > 0) {
            std::printf("trelm-devsim: stopping\n");
            break;
        }
        if (server.hungUp()) {
            std::printf("trelm-devsim: hang-up fault: the line was closed; plugging in a new "
                        "line\n");
            // If the new line cannot be opened or linked, the loop ends with exit code 1, but the
            // store below is still saved.
            if (!serve(server, o)) {
                exitCode = 1;
                break;
            }
            std::printf("trelm-devsim: %s -> %s\n", server.linkPath().c_str(),
                        server.slavePath().c_str());
        }
        std::fflush(stdout);
    }
    // The server stops before saving, so no request can change the files while they are copied.
    server.stop();

    if (folder) {
        std::string error;
        const auto files = device.files();
        if (!folder->save(files, &error)) {
            std::fprintf(stderr, "trelm-devsim: cannot save the store: %s\n", error.c_str());
            return 1;
        }
        std::printf("trelm-devsim: saved %zu file(s) to %s\n", files.size(), o.storeDir.c_str());
    }
    // 1 if plugging in a new line failed, otherwise 0.
    return exitCode;
}
