/*
 * Turns the tool's argument list into CommandLine's fields. Parse() walks the arguments once,
 * setting fields for options wherever they stand and collecting the other words, then takes the
 * command from the first word (after an optional watch) and checks its operand count against
 * kCommands. Options tied to particular commands are recorded in m_commandOptionsSeen during the
 * walk and checked against OptionUses only once the command is known, in
 * CheckOperandsAndOptions(). Every error goes through Fail(), which keeps the message in m_error
 * and returns false; parsing stops at the first one.
 */
#include "CommandLine.h"

#include "portmap/PortAddress.h"

#include <algorithm>
#include <utility>

namespace trelmctl {

namespace {

// One command word; its operand count must lie from minOperands to maxOperands.
struct CommandEntry {
    const char* name;
    CommandLine::Command command;
    std::size_t minOperands;
    std::size_t maxOperands; // SIZE_MAX: any number
};

// SIZE_MAX, so the maximum check never trips for these commands.
constexpr std::size_t kMany = static_cast<std::size_t>(-1);

// Looked up by exact, case-sensitive word; a word not listed here is an unknown command.
constexpr CommandEntry kCommands[] = {
    {"ports", CommandLine::Command::Ports, 0, 0},   {"info", CommandLine::Command::Info, 0, 0},
    {"df", CommandLine::Command::Df, 0, 0},         {"ls", CommandLine::Command::Ls, 0, 0},
    {"exists", CommandLine::Command::Exists, 1, 1}, {"get", CommandLine::Command::Get, 1, kMany},
    {"put", CommandLine::Command::Put, 1, kMany},   {"rm", CommandLine::Command::Rm, 1, kMany},
    {"sync", CommandLine::Command::Sync, 1, 1},     {"diff", CommandLine::Command::Diff, 1, 1},
    {"help", CommandLine::Command::Help, 0, 0},
};

// Which commands accept which of their own options.
struct OptionUse {
    const char* option;
    // Commands the option may be used with; an option that Parse() records but whose list lacks
    // the command fails CheckOperandsAndOptions().
    std::vector<CommandLine::Command> commands;
};

// Built once, on first call. Options Parse() never records, such as --port, --json, --quiet,
// --mode, --trace and --once, are not checked against a command here.
const std::vector<OptionUse>& OptionUses() {
    using C = CommandLine::Command;
    static const std::vector<OptionUse> uses = {
        {"--probe", {C::Ports}},
        {"--all", {C::Ports}},
        {"-a", {C::Ls, C::Exists}},
        {"-l", {C::Ls}},
        // get and rm: replace a local file, delete a protected one; every
        // device command: use a port another program holds open.
        {"--force", {C::Info, C::Df, C::Ls, C::Exists, C::Get, C::Put, C::Rm, C::Sync, C::Diff}},
        {"--attr", {C::Put}},
        {"--verify", {C::Get, C::Put, C::Sync}},
        {"--per-port-folders", {C::Get}},
        {"--dry-run", {C::Sync}},
        {"--delete", {C::Sync, C::Diff}},
        {"--record", {C::Put, C::Sync}},
        {"--tag", {C::Put, C::Sync}},
    };
    return uses;
}

// One to three ASCII digits worth at most 255: "007" gives 7, while "256", "1000", signs and
// spaces fail; the digit test keeps stoul from throwing.
std::optional<uint32_t> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(text);
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Only the exact lower-case forms are accepted, giving 1 for r, 2 for h and 3 for rh or hr; "R" or
// "rhr" fail.
std::optional<uint32_t> ParseAttributes(const std::string& text) {
    if (text == "r") {
        return 1u;
    }
    if (text == "h") {
        return 2u;
    }
    if (text == "rh" || text == "hr") {
        return 3u;
    }
    return std::nullopt;
}

} // namespace

// Resets all port state first, so a later --port replaces an earlier one rather than adding to it.
bool CommandLine::ParsePortList(const std::string& value) {
    portItems.clear();
    portAll = false;
    port = 0;
    // "all" counts only as the whole value; inside a list it falls through to the number test and
    // fails.
    if (value == "all") {
        portAll = true;
        return true;
    }
    std::size_t start = 0;
    while (true) {
        // Splits at each comma; an empty item from "3,,5" or a trailing comma ends in one of the
        // errors below.
        const std::size_t comma = value.find(',', start);
        const std::string item =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        PortItem entry;
        // Tests run in this order: network address, usb: followed by a non-empty serial, absolute
        // device path, then COM number, so a bare "usb:" is not taken as a serial.
        if (trelm::portmap::PortAddress::LooksLikeAddress(item)) {
            const auto address = trelm::portmap::PortAddress::Parse(item);
            if (!address) {
                return Fail("--port: '" + item +
                            "' is no port address (socket://HOST:PORT or rfc2217://HOST:PORT; "
                            "HOST may be an IPv6 address in brackets)");
            }
            entry.kind = PortItem::Kind::Address;
            // The address is stored in its Text() form, and duplicates are compared in that form.
            entry.text = address->Text();
        } else if (item.compare(0, 4, "usb:") == 0 && item.size() > 4) {
            entry.kind = PortItem::Kind::UsbSerial;
            entry.text = item.substr(4);
        } else if (!item.empty() && item.front() == '/') {
            entry.kind = PortItem::Kind::Path;
            entry.text = item;
        } else if (const auto number = ParsePort(item)) {
            // A number item sets only number; its kind and text keep PortItem's defaults.
            entry.number = *number;
        } else {
            return Fail("--port needs COM port numbers from 0 to 255, device paths, usb:SERIAL, "
                        "network ports (socket://HOST:PORT, rfc2217://HOST:PORT) or all, not '" +
                        item + "'");
        }
        // An item equal in kind, number and text to an earlier one is refused, so "3,03" fails as
        // 3 named twice.
        for (const PortItem& seen : portItems) {
            if (seen.kind == entry.kind && seen.number == entry.number && seen.text == entry.text) {
                return Fail("--port names '" + item + "' twice");
            }
        }
        portItems.push_back(std::move(entry));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // 0 asks for a search of the ports, which is allowed only alone: "0" passes, "0,5" fails.
    if (portItems.size() > 1) {
        for (const PortItem& item : portItems) {
            if (item.kind == PortItem::Kind::Number && item.number == 0) {
                return Fail("--port 0 (search the ports) cannot be part of a list");
            }
        }
    }
    // port carries the number only for a single numeric item; a list, or a single path, serial or
    // address, leaves it 0.
    if (portItems.size() == 1 && portItems.front().kind == PortItem::Kind::Number) {
        port = portItems.front().number;
    }
    return true;
}

// Splits at the first '=': "lot=A=1" gives name lot and value "A=1", and "lot=" gives an empty
// value. Each name may appear once, and tags keep command-line order.
bool CommandLine::ParseTag(const std::string& value) {
    const std::size_t eq = value.find('=');
    const std::string name = value.substr(0, eq);
    const auto nameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    };
    if (eq == std::string::npos || name.empty() ||
        !std::all_of(name.begin(), name.end(), nameCharacter)) {
        return Fail(
            "--tag needs NAME=VALUE, NAME made of letters, digits, '_', '-' and '.', not '" +
            value + "'");
    }
    for (const auto& [seen, ignored] : tags) {
        if (seen == name) {
            return Fail("--tag names " + name + " twice");
        }
    }
    tags.emplace_back(name, value.substr(eq + 1));
    return true;
}

// Keeps the message for the caller and returns false, so each check can end with return Fail(...);
// only the latest message is kept.
bool CommandLine::Fail(std::string message) {
    m_error = std::move(message);
    return false;
}

// Takes the value from --name=VALUE, else from the next argument, advancing index so the outer
// loop skips it; the next argument is taken even if it starts with '-'. Example: in --port 3 ls,
// "3" is consumed and ls stays a word.
bool CommandLine::TakeValue(const std::vector<std::string>& args, std::size_t& index,
                            const std::string& name, std::optional<std::string> inlineValue,
                            std::string& value) {
    if (inlineValue) {
        value = std::move(*inlineValue);
        return true;
    }
    // The option is the last argument, so there is nothing to take.
    if (index + 1 >= args.size()) {
        return Fail("option " + name + " needs a value");
    }
    value = args[++index];
    return true;
}

// Options may stand anywhere among the words, so ls -l --port 3 means the same as --port 3 ls -l;
// the first error ends parsing, and later arguments are not read.
bool CommandLine::Parse(const std::vector<std::string>& args) {
    bool optionsEnded = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and every argument after "--" are words, so a file named -x can be given
        // after --.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.compare(0, 2, "--") == 0) {
            std::string name = arg;
            std::optional<std::string> inlineValue;
            // --name=VALUE splits at the first '='; the value may be empty or contain more '='.
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
            // Only these long options take a value; giving any other long option a value, as in
            // --json=1, is an error.
            const bool takesValue = name == "--port" || name == "--mode" || name == "--trace" ||
                                    name == "--attr" || name == "--once" || name == "--record" ||
                                    name == "--tag";
            if (!takesValue && inlineValue) {
                return Fail("option " + name + " takes no value");
            }
            std::string value;
            if (takesValue && !TakeValue(args, i, name, inlineValue, value)) {
                return false;
            }
            if (name == "--port") {
                if (!ParsePortList(value)) {
                    return false;
                }
            } else if (name == "--once") {
                // --once reuses the COM-number rules, so it takes 1 to 255 written in at most
                // three digits.
                const auto count = ParsePort(value);
                if (!count || *count == 0) {
                    return Fail("--once needs a number of devices from 1 to 255, not '" + value +
                                "'");
                }
                once = *count;
            } else if (name == "--verify") {
                verify = true;
                // Command-specific options are recorded here and checked once the command is
                // known.
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--dry-run") {
                dryRun = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--delete") {
                deleteExtra = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--record") {
                if (value.empty()) {
                    return Fail("--record needs a file name, or - for standard output");
                }
                recordPath = value;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--tag") {
                if (!ParseTag(value)) {
                    return false;
                }
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--per-port-folders") {
                perPortFolders = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--mode") {
                mode = value;
            } else if (name == "--trace") {
                if (value.empty()) {
                    return Fail("--trace needs a file name");
                }
                tracePath = value;
            } else if (name == "--attr") {
                const auto bits = ParseAttributes(value);
                if (!bits) {
                    return Fail("--attr takes r, h or rh, not '" + value + "'");
                }
                attributes = *bits;
                m_attrGiven = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--json") {
                json = true;
            } else if (name == "--quiet") {
                quiet = true;
            } else if (name == "--help") {
                // --help and --version set the command directly; the command checks below are then
                // skipped.
                command = Command::Help;
            } else if (name == "--version") {
                command = Command::Version;
            } else if (name == "--probe") {
                probe = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--all") {
                allPorts = true;
                m_commandOptionsSeen.push_back(name);
            } else if (name == "--force") {
                force = true;
                m_commandOptionsSeen.push_back(name);
            } else {
                return Fail("unknown option " + name);
            }
            continue;
        }
        // Short options, also joined: -a, -l, -al, -q, -h.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            // Each letter of a joined group counts on its own, so -lq sets listLong and quiet; the
            // first unknown letter fails the whole argument, naming that letter.
            switch (arg[k]) {
            case 'a':
                listHidden = true;
                m_commandOptionsSeen.push_back("-a");
                break;
            case 'l':
                listLong = true;
                m_commandOptionsSeen.push_back("-l");
                break;
            case 'q':
                quiet = true;
                break;
            case 'h':
                command = Command::Help;
                break;
            default:
                return Fail(std::string("unknown option -") + arg[k]);
            }
        }
    }

    // --help, -h and --version end parsing here, before any command-word or option check, so
    // --help ls -a succeeds.
    if (command == Command::Help || command == Command::Version) {
        return true;
    }
    // watch is a prefix: the word after it becomes the command, and --once is allowed only with
    // it.
    if (!words.empty() && words.front() == "watch") {
        watch = true;
        words.erase(words.begin());
        if (words.empty()) {
            return Fail("watch needs a command to run on each device");
        }
    } else if (once) {
        return Fail("option --once applies to watch only");
    }
    if (words.empty()) {
        return Fail("no command given");
    }
    commandName = words.front();
    const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandEntry& e) { return commandName == e.name; });
    if (entry == std::end(kCommands)) {
        return Fail("unknown command '" + commandName + "'");
    }
    command = entry->command;
    // Every word after the command is an operand, including a destination for get.
    operands.assign(words.begin() + 1, words.end());
    // Example: exists with no operand gives "exists needs a file name", and get with none gives
    // "get needs at least one file".
    if (operands.size() < entry->minOperands) {
        return Fail(commandName + " needs " +
                    (entry->minOperands == 1 && entry->maxOperands == 1 ? "a file name"
                                                                        : "at least one file"));
    }
    // Only commands with a maximum of 0 or 1 can fail here: info x gives "info takes no operands",
    // and exists a b gives "exists takes one operand, not 2".
    if (operands.size() > entry->maxOperands) {
        return Fail(commandName + " takes " +
                    (entry->maxOperands == 0
                         ? std::string("no operands")
                         : "one operand, not " + std::to_string(operands.size())));
    }
    return CheckOperandsAndOptions();
}

// Runs after the command is set, so under watch both the rules and the option table apply to the
// inner command; the first failed rule wins.
bool CommandLine::CheckOperandsAndOptions() {
    // watch needs a device command, so ports and help are refused.
    if (watch && (command == Command::Ports || command == Command::Help)) {
        return Fail("watch runs a device command, not " + commandName);
    }
    if (watch && !portItems.empty()) {
        return Fail("watch waits on every port of the port map; leave out --port");
    }
    // Refused only when all four conditions hold; ManyDevices() decides what counts as several
    // devices.
    if (command == Command::Get && ManyDevices() && force && !perPortFolders) {
        return Fail("get --force from several devices into one folder would let one device's "
                    "file replace another's; add --per-port-folders");
    }
    // The two options clash only together: --dry-run alone or --record alone passes.
    if (dryRun && recordPath) {
        return Fail("sync --dry-run changes nothing, so --record would record nothing; leave "
                    "one of them out");
    }
    // Each recorded option must list the current command in OptionUses: ls --verify fails with
    // "option --verify does not apply to ls". An option given twice is simply checked twice.
    for (const std::string& seen : m_commandOptionsSeen) {
        for (const OptionUse& use : OptionUses()) {
            if (seen == use.option && std::find(use.commands.begin(), use.commands.end(),
                                                command) == use.commands.end()) {
                return Fail("option " + seen + " does not apply to " + commandName);
            }
        }
    }
    // Checked after the option table, so put --tag a=b without --record reaches this message.
    if (!tags.empty() && !recordPath) {
        return Fail("--tag names the records of --record; add --record FILE");
    }
    return true;
}

// Returned verbatim as one raw string; nothing here builds it from kCommands or OptionUses, so a
// change to those tables does not change this text.
std::string CommandLine::HelpText() {
    return R"(Usage: trelmctl [OPTIONS] COMMAND [ARGUMENTS]

Moves files between this computer and the NV file store of a device on a
serial line, through libtrelm.

Commands:
  ports [--probe] [--all]   COM ports of the port map, with their device paths.
                            --probe asks each port whether a device answers;
                            --all also lists device nodes without hardware.
  info                      the COM port, its line settings and the two
                            device-information values
  df                        the device's file statistics
  ls [-a] [-l]              the device's files; -a includes hidden files,
                            -l adds attributes (r read-only, h hidden), size
                            and the time of the last change
  exists [-a] NAME          whether the device has the file NAME (-a: also a
                            hidden one)
  get NAME... [DEST]        copies device files here, or into DEST: a folder,
                            or (for one NAME) a local file path. DEST is the
                            last argument when it contains "/" or names a
                            folder. An existing local file is never replaced
                            without --force.
  put FILE... [--attr r|h|rh]
                            copies local files to the device under their own
                            names (8.3 form, at most 65535 bytes), read-only
                            (r) and/or hidden (h) with --attr
  rm NAME... [--force]      deletes device files; --force also write-protected
                            ones
  sync [--dry-run] [--delete] FOLDER
                            makes the device hold the files of FOLDER: copies
                            each file the device lacks or holds with another
                            size or last-write time, leaves the others alone.
                            --delete also removes device files FOLDER lacks
                            (not hidden or read-only ones); --dry-run only
                            says what would happen
  diff [--delete] FOLDER    what sync would do, as a table: name, local size
                            and time, device size and time, verdict
  watch [--once N] COMMAND [ARGUMENTS]
                            waits for devices and runs COMMAND on each one
                            that appears (new in the port map, or starting to
                            answer); a handled device is handled again only
                            after it has gone. --once N ends after N devices.

Options:
  --port N        COM port number 1 to 255; 0 (the default) searches the
                  ports for the device. Also a device path
                  (/dev/serial/by-id/...), usb:SERIAL (the USB adapter
                  with that serial number), or a port of a serial device
                  server: socket://HOST:PORT (raw TCP) or
                  rfc2217://HOST:PORT (Telnet with RFC 2217).
  --port N,M,...  several devices at once, one worker process each; every
                  line starts with its port, the run ends with a summary
  --port all      every port of the port map where a device answers
  --force         also use a named port that another program holds open
                  (the port search leaves such a port alone); get and rm
                  have their own --force as well
  --verify        get, put, sync: read each file back and compare it; a
                  difference fails the file with exit status 20
  --record FILE   put, sync: append one JSON object per file and device to
                  FILE (time, host, user, port, USB adapter, device
                  information, file, size, SHA-256, outcome, verify,
                  duration); "-" writes them to standard output
  --tag NAME=VALUE
                  put, sync with --record: the records' "tags" gain
                  NAME: VALUE (a station, lot or operator); repeatable
  --per-port-folders
                  get from several devices: one sub-folder per port (COM3/)
  --mode TEXT     line settings, e.g. "baud=9600 parity=N data=8 stop=1"
                  (the default) or "19200,n,8,1"
  --json          one JSON object per line on standard output: progress,
                  one result per file, and errors with the result code, its
                  name and the device error name
  --quiet, -q     no progress and no success messages; errors still go to
                  standard error
  --trace FILE    append a decoded protocol trace to FILE (sets TRELM_TRACE)
  --help, -h      this text
  --version       the tool's version

Ports: while the environment variable TRELM_PORTS names a folder, its
entries comN are the COM ports (the device emulator trelm-devsim makes one);
a comN file holding socket://HOST:PORT or rfc2217://HOST:PORT is a port of a
serial device server.
Otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM64 /dev/ttyUSB0-31 and
COM65-COM96 /dev/ttyACM0-31.

A progress bar with bytes, rate and time left is drawn on standard error
when it is a terminal. Ctrl-C cancels a transfer cleanly: the device is told,
no partial local file stays behind, and the exit status is 15.

Exit status: 0 on success, 64 for a usage error, otherwise the library's
result code (1 to 19, TRELM_ERROR_... in trelm.h) of the first failure:
   3  bad parameters; also a refused device name or an existing local file
   5  no COM port could be opened (the message says why)
   6  the port opens, but no device answers
   8  unexpected data from the device
   9  the device refused the request (its device error is in the message)
  10  the device stopped answering (time-out)
  11  damaged data on the line (checksum)
  12  local file missing, or its name does not fit the device (8.3)
  13  local file larger than 65535 bytes
  14  reading or writing the local file failed
  15  cancelled (Ctrl-C)
  17  local destination read-only or hidden
  19  the device does not accept the command
  20  --verify: a file read back differs from what was copied
  64  usage error (bad command line)
With several devices: the status of the first failed device in port order.

Examples:
  trelmctl ls -l
  trelmctl --port 7 put settings.cfg --attr r
  trelmctl get notes.txt ./notes-copy.txt
  trelmctl --json df
  trelmctl --port 3,5,7 put --verify config.ini
  trelmctl --json watch put --verify config.ini
  trelmctl sync --delete ./load
  trelmctl --port all sync --record station.jsonl ./load
)";
}

} // namespace trelmctl
