/*
 * Runs one device command against the device the library connects to. Run opens the optional
 * record log, dispatches on the parsed command, and afterwards makes the log durable. Every device
 * command first calls Connect. Connect refuses a named port another program holds unless --force
 * is given, initialises the library, and on failure builds a reason from the port map and port
 * diagnosis. Get, Put and Rm loop over their operands, stop between files on Ctrl-C, and ask
 * EndsTheRun whether a failure stops the remaining files; with --verify each copy is read back
 * from the device and compared. Put, and sync through the SyncCommand given this object, write
 * record entries through Record, which reports only the first write failure.
 */
#include "DeviceCommands.h"

#include "CancelSignal.h"
#include "DeviceListing.h"
#include "LibrarySession.h"
#include "LocalDestination.h"
#include "PortDiagnosis.h"
#include "PrintableName.h"
#include "ResultNames.h"
#include "SyncCommand.h"
#include "TransferProgress.h"
#include "loadset/ReadBack.h"
#include "loadset/SentFile.h"
#include "loadset/SyncPlan.h"
#include "portmap/PortMap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <trelm.h>

namespace trelmctl {

namespace {

using trelm::loadset::ReadBack;
using trelm::loadset::SentFile;
using trelm::loadset::SyncPlan;

// A read-back answers "cancel" once Ctrl-C was pressed, like a copy.
int32_t ReadBackProgress(int32_t, int32_t, float) {
    // Returning 0 is how this callback asks the library to stop the read-back; the progress
    // figures it receives are ignored.
    return CancelSignal::Requested() ? 0 : 1;
}

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder; a missing
// path or any stat failure gives false.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A device name that can safely become a local file name: not empty, not
// "." or "..", without a folder separator of either kind and without control
// characters (a line break or an escape sequence in a file name misleads
// whoever lists the folder later).
bool IsPlainName(const std::string& name) {
    // Bytes below 0x20 and DEL count as control characters. The cast to unsigned char keeps bytes
    // of 0x80 and above (UTF-8 letters) from turning negative, so they pass: "a\nb" is refused,
    // "über.bin" is accepted.
    const auto control = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    };
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos &&
           std::none_of(name.begin(), name.end(), control);
}

// Avoids doubling the separator: both ("out/", "a.bin") and ("out", "a.bin") give "out/a.bin". The
// callers in this file always pass a non-empty folder.
std::string JoinPath(const std::string& folder, const std::string& name) {
    return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

// Attribute letters: r (bit 0, read-only) and h (bit 1, hidden), "-" where unset.
std::string AttributeLetters(uint32_t attr) {
    // Only bits 0 and 1 are shown: attr 3 gives "rh", attr 2 gives "-h", attr 0 gives "--".
    return std::string((attr & 1u) != 0 ? "r" : "-") + ((attr & 2u) != 0 ? "h" : "-");
}

// Why a get of several devices into one folder leaves a name alone.
constexpr const char* kSharedFolderHint =
    "(devices of one run never replace each other's files; --per-port-folders gives each "
    "port a folder of its own)";

// For example, 3 gives "COM3".
std::string PortName(unsigned number) {
    return "COM" + std::to_string(number);
}

} // namespace

// The record log is built from the command name and the --tag pairs even without --record; Run
// opens it only when a record path was given.
DeviceCommands::DeviceCommands(const CommandLine& line, Reporter& reporter, ProgressBar& bar)
    : m_line(line), m_reporter(reporter), m_bar(bar), m_record(line.commandName, line.tags) {}

// The record log is opened before dispatch so the commands can write into it. If it cannot be
// opened, the command fails without touching the device. SetPort stores the port from the line
// here (0 while searching); Connect later replaces it with the port actually found.
void DeviceCommands::Run() {
    if (m_line.recordPath) {
        std::string error;
        if (!m_record.Open(*m_line.recordPath, error)) {
            m_reporter.Failed(m_line.commandName,
                              Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, "--record: " + error));
            return;
        }
        m_record.SetPort(m_line.port);
    }
    switch (m_line.command) {
    case CommandLine::Command::Info:
        Info();
        break;
    case CommandLine::Command::Df:
        Df();
        break;
    case CommandLine::Command::Ls:
        Ls();
        break;
    case CommandLine::Command::Exists:
        Exists();
        break;
    case CommandLine::Command::Get:
        Get();
        break;
    case CommandLine::Command::Put:
        Put();
        break;
    case CommandLine::Command::Rm:
        Rm();
        break;
    case CommandLine::Command::Sync:
        SyncCommand(m_line, m_reporter, m_bar, *this).Sync();
        break;
    case CommandLine::Command::Diff:
        SyncCommand(m_line, m_reporter, m_bar, *this).Diff();
        break;
    // None, Help, Version and Ports do nothing here.
    default:
        break;
    }
    // The end of this device: what was recorded is made durable.
    std::string error;
    // Runs after every command, including one that failed early. A failure is reported only if no
    // record failure was reported before, so one broken log gives one message.
    if (!m_record.Sync(error) && !m_recordFailed) {
        m_recordFailed = true;
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, error));
    }
}

// A record write failure does not stop the command. The first one is reported; later ones are
// swallowed through m_recordFailed.
void DeviceCommands::Record(const RecordLog::Entry& entry) {
    std::string error;
    if (!m_record.Write(entry, error) && !m_recordFailed) {
        m_recordFailed = true;
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, error));
    }
}

// Tries in this order: open the port locally and take any finding; for a network port, probe the
// server; otherwise blame the --mode settings if any were given. The result is never empty.
std::string DeviceCommands::OpenFailureReason(const trelm::portmap::PortMap::Port& port) const {
    const PortDiagnosis::Finding finding = PortDiagnosis::TryOpen(port);
    if (!finding.message.empty()) {
        return finding.message;
    }
    // A port with an address is a network port; the local open above says nothing about the server
    // behind it.
    if (port.address) {
        // What the server does with a connection of our own tells why: none
        // at all, one it closes at once (as while another client uses the
        // line), or one it floods.
        const PortDiagnosis::ServerFinding server = PortDiagnosis::AskServer(*port.address);
        if (!server.message.empty()) {
            return server.message;
        }
        return "the server at " + port.address->Text() +
               " takes connections, but the line could not be set up";
    }
    // The device opens here; what the library could not do is configure it.
    if (m_line.mode) {
        return "the device opens, so the line settings \"" + *m_line.mode +
               "\" are probably not accepted";
    }
    return "the device opens, but the library could not set up the line";
}

// Only the two connection results below get a detail; any other result returns an empty string,
// and the failure has no detail. A fresh PortMap is read on each call.
std::string DeviceCommands::ConnectFailureDetail(uint32_t result) const {
    const trelm::portmap::PortMap map;
    if (result == TRELM_ERROR_COMPORT_NOT_OPENED) {
        // An unusable map means the TRELM_PORTS setting itself is the problem, so no port is
        // examined.
        if (map.source() == trelm::portmap::PortMap::Source::Unusable) {
            return "no COM port: " + map.problem() +
                   " (unset TRELM_PORTS to use this machine's serial ports)";
        }
        // A named port gets a single reason. Port 0 means the library searched, so the reasons for
        // every listed port are joined, e.g. "no COM port could be opened; COM1: ...; COM4: ...".
        if (m_line.port != 0) {
            const std::optional<trelm::portmap::PortMap::Port> port = map.Find(m_line.port);
            if (!port) {
                return PortName(m_line.port) + " names no device";
            }
            return "cannot open " + PortName(m_line.port) + " (" + port->path +
                   "): " + OpenFailureReason(*port);
        }
        const std::vector<trelm::portmap::PortMap::Port> ports = map.List(false);
        // An empty list has a different hint for each map source: a fixed table points at the
        // ports command, a folder names the folder that lacks comN entries.
        if (ports.empty()) {
            return map.source() == trelm::portmap::PortMap::Source::FixedTable
                       ? "no serial port to search (see 'trelmctl ports --all')"
                       : "no COM port to search: the TRELM_PORTS folder " + map.folder() +
                             " has no comN entries";
        }
        std::string text = "no COM port could be opened";
        for (const trelm::portmap::PortMap::Port& port : ports) {
            text += "; " + PortName(port.number) + ": " + OpenFailureReason(port);
        }
        return text;
    }
    // The port opened but no device answered; only a named network port gets more detail.
    if (result == TRELM_ERROR_COMM_FAILED) {
        if (m_line.port != 0) {
            std::string text = "no device answers on " + PortName(m_line.port);
            const std::optional<trelm::portmap::PortMap::Port> port = map.Find(m_line.port);
            // NetworkFailureDetail may close the library session, so nothing after this point may
            // use the session.
            if (port && port->address) {
                text += " (" + port->Shown() + ")" + NetworkFailureDetail(*port->address);
            }
            return text;
        }
        std::string text = "no device answered on";
        for (const trelm::portmap::PortMap::Port& port : map.List(false)) {
            text += " " + PortName(port.number);
        }
        return text;
    }
    return {};
}

// The text it returns starts with "; " so it can be appended to the caller's sentence, or is
// empty. It must run while the library still holds whatever it had from the failed connect,
// because the settings query below reads that state.
std::string DeviceCommands::NetworkFailureDetail(const trelm::portmap::PortAddress& address) {
    // The library finds no port any more once the server has closed the
    // connection: then a server that serves one client at a time may have
    // refused us ("Port already in use").
    uint32_t port = 0;
    char settings[128] = "";
    uint32_t length = sizeof settings;
    // COMPORT_NOT_OPENED from the settings query means the library no longer has a port at all.
    if (TRELM_GetComPortSettings(&port, settings, &length) == TRELM_ERROR_COMPORT_NOT_OPENED) {
        return "; the server at " + address.Text() +
               " closed the connection (a server closes the connection while another client "
               "uses the line: try again in a moment)";
    }
    // Otherwise, whether it sends without being asked, on a connection of
    // our own once ours has gone. (What it does with a new connection just
    // after ours says nothing about closing: a server may still hold the
    // line it gave us for a moment.)
    LibrarySession::Close();
    const PortDiagnosis::ServerFinding server = PortDiagnosis::AskServer(address);
    // Only a server that floods is worth mentioning here; every other finding gives an empty
    // string.
    return server.kind == PortDiagnosis::ServerFinding::Kind::Floods ? "; " + server.message
                                                                     : std::string();
}

// Only a serial device found in the port map is inspected. Network ports and numbers the map lacks
// return false, and TRELM_Init is left to try them. On true, the failure is already reported and
// the caller just stops.
bool DeviceCommands::PortInUse() {
    const std::optional<trelm::portmap::PortMap::Port> port =
        trelm::portmap::PortMap().Find(m_line.port);
    if (!port || port->kind != trelm::portmap::PortMap::Kind::SerialDevice) {
        return false;
    }
    const PortDiagnosis::Finding finding = PortDiagnosis::Inspect(*port);
    if (finding.state != PortDiagnosis::State::Busy) {
        return false;
    }
    m_reporter.Failed(m_line.commandName,
                      Reporter::Local(TRELM_ERROR_COMPORT_NOT_OPENED,
                                      "cannot open " + PortName(m_line.port) + " (" + port->path +
                                          "): " + finding.message +
                                          " (the port search leaves such a port alone; --force "
                                          "uses it all the same)"));
    return true;
}

// Returns false after reporting the failure itself. wantInfo forces the device info query, which
// m_info1 and m_info2 need.
bool DeviceCommands::Connect(bool wantInfo) {
    // A port that another program uses is left alone as the search leaves
    // it, also when named: bytes sent there would reach that program.
    if (m_line.port != 0 && !m_line.force && PortInUse()) {
        return false;
    }
    const char* mode = m_line.mode ? m_line.mode->c_str() : nullptr;
    uint32_t result = TRELM_Init(m_line.port, mode);
    // The info query is skipped only for a search (port 0) when neither the caller nor the record
    // log needs the info.
    if (result == TRELM_OK && (m_line.port != 0 || wantInfo || Recording())) {
        result = TRELM_GetConnectedDeviceInfo(&m_info1, &m_info2);
    }
    if (result != TRELM_OK) {
        // The library's extended error values first: finding out why may
        // take further calls.
        Reporter::Failure failure = Reporter::FromLibrary(result);
        failure.detail = ConnectFailureDetail(result);
        m_reporter.Failed(m_line.commandName, failure);
        return false;
    }
    // Ctrl-C pressed during the connect or search is reported as a cancellation instead of going
    // on to the command.
    if (CancelSignal::Requested()) {
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_FILE_TRANSFER_CANCELLED, "cancelled"));
        return false;
    }
    // The record gets the port in use, replacing the port from the line (possibly 0). If the
    // settings query fails, the earlier port stays.
    if (Recording()) {
        // The port the search found, for the records.
        uint32_t port = 0;
        char settings[128] = "";
        uint32_t length = sizeof settings;
        if (TRELM_GetComPortSettings(&port, settings, &length) == TRELM_OK) {
            m_record.SetPort(port);
        }
        m_record.SetDeviceInfo(m_info1, m_info2);
    }
    return true;
}

// The listed results concern one file (bad parameters or name, local file size, I/O or protection,
// a device error, a verify mismatch), so the loop goes on with the next file. Every other result,
// including cancellation and communication failures, stops the remaining files. Callers test for
// failure first; TRELM_OK would also give true.
bool DeviceCommands::EndsTheRun(uint32_t result) {
    switch (result) {
    case TRELM_ERROR_BAD_PARAMETERS:
    case TRELM_ERROR_DEVICE_ERROR:
    case TRELM_ERROR_PC_FILENAME_INVALID:
    case TRELM_ERROR_PC_FILESIZE_INVALID:
    case TRELM_ERROR_PC_FILE_IO_FAILED:
    case TRELM_ERROR_PC_FILE_READONLY_OR_HIDDEN:
    case Reporter::kVerifyExit:
        return false;
    default:
        return true;
    }
}

// Reports the file that was about to start as cancelled, so the report shows where the run
// stopped. Returns true when the caller must stop.
bool DeviceCommands::CancelledBetweenFiles(const std::string& file,
                                           const Reporter::Action& action) {
    if (!CancelSignal::Requested()) {
        return false;
    }
    m_reporter.FileFailed(
        m_line.commandName, file,
        Reporter::Local(TRELM_ERROR_FILE_TRANSFER_CANCELLED, "cancelled before this file"), action);
    return true;
}

// Connect(true) guarantees m_info1 and m_info2 were filled. The settings query returns the port
// actually in use, so after a search the found port is shown.
void DeviceCommands::Info() {
    if (!Connect(true)) {
        return;
    }
    uint32_t port = 0;
    char mode[128] = "";
    uint32_t length = sizeof mode;
    const uint32_t result = TRELM_GetComPortSettings(&port, mode, &length);
    if (result != TRELM_OK) {
        m_reporter.Failed(m_line.commandName, Reporter::FromLibrary(result));
        return;
    }
    const std::optional<trelm::portmap::PortMap::Port> entry = trelm::portmap::PortMap().Find(port);
    // A network port shows its address, a serial port its device path, and a port the map does not
    // know shows an empty string.
    const std::string path = !entry           ? std::string()
                             : entry->address ? entry->address->Text()
                                              : entry->path;
    if (m_reporter.Json()) {
        JsonLine line("info");
        line.Add("port", port)
            .Add("portName", PortName(port))
            .Add("path", path)
            .Add("mode", mode)
            .Add("info1", m_info1)
            .Add("info2", m_info2);
        m_reporter.Emit(line);
        return;
    }
    m_reporter.Print("Port:          " + PortName(port) + " (" + path + ")");
    m_reporter.Print(std::string("Line settings: ") + mode);
    m_reporter.Print("Device info:   " + std::to_string(m_info1) + ", " + std::to_string(m_info2));
}

void DeviceCommands::Df() {
    if (!Connect(false)) {
        return;
    }
    TRELM_STATISTICS stats{};
    // The structure is zeroed and its size field set before the library fills it.
    stats.StructSize = TRELM_STATISTICS_SIZE;
    const uint32_t result = TRELM_GetStatistics(&stats);
    if (result != TRELM_OK) {
        m_reporter.Failed(m_line.commandName, Reporter::FromLibrary(result));
        return;
    }
    if (m_reporter.Json()) {
        JsonLine line("statistics");
        line.Add("openFiles", stats.OpenFiles)
            .Add("maxOpenFiles", stats.MaxOpenFiles)
            .Add("totalAllocatedBufferSize", stats.TotalAllocatedBufferSize)
            .Add("spaceInUse", stats.SpaceInUse)
            .Add("allocatedFileSpace", stats.AllocatedFileSpace);
        m_reporter.Emit(line);
        return;
    }
    m_reporter.Print("Open files:           " + std::to_string(stats.OpenFiles) + " of at most " +
                     std::to_string(stats.MaxOpenFiles));
    m_reporter.Print("File buffer size:     " + std::to_string(stats.TotalAllocatedBufferSize) +
                     " bytes");
    m_reporter.Print("Space in use:         " + std::to_string(stats.SpaceInUse) + " bytes");
    m_reporter.Print("Allocated file space: " + std::to_string(stats.AllocatedFileSpace) +
                     " bytes");
}

// --all (listHidden) is passed to the listing as 1 or 0. DeviceListing::Read fills in the failure
// itself. JSON output gives one "file" line per entry and then a "listing" line with the count.
void DeviceCommands::Ls() {
    if (!Connect(false)) {
        return;
    }
    std::vector<TRELM_FILE_INFO> files;
    Reporter::Failure failure;
    if (DeviceListing::Read(m_line.listHidden ? 1 : 0, files, failure) != TRELM_OK) {
        m_reporter.Failed(m_line.commandName, failure);
        return;
    }
    for (const TRELM_FILE_INFO& info : files) {
        const std::string name = DeviceListing::Name(info);
        if (m_reporter.Json()) {
            JsonLine line("file");
            line.Add("name", name)
                .Add("fileSize", info.FileSize)
                .Add("reportedSize", info.ReportedSize)
                .Add("reportedValue", info.ReportedValue)
                .Add("attr", info.Attr)
                .Add("attributes", AttributeLetters(info.Attr))
                .Add("created", DeviceListing::TimeText(info.CreationTime, 'T'))
                .Add("modified", DeviceListing::TimeText(info.LastWriteTime, 'T'));
            m_reporter.Emit(line);
        } else if (m_line.listLong) {
            // The size column shows ReportedSize, as the program's device list does.
            char text[128];
            // The size is padded to six columns. snprintf truncates at 128 bytes, but the name is
            // appended outside the buffer, so long names are never cut. Names are escaped so
            // control characters never reach the terminal raw.
            std::snprintf(text, sizeof text, "%s %6u  %s  ", AttributeLetters(info.Attr).c_str(),
                          info.ReportedSize,
                          DeviceListing::TimeText(info.LastWriteTime, ' ').c_str());
            m_reporter.Print(text + PrintableName::Escaped(name));
        } else {
            m_reporter.Print(PrintableName::Escaped(name));
        }
    }
    if (m_reporter.Json()) {
        JsonLine line("listing");
        line.Add("files", static_cast<int64_t>(files.size())).Add("hidden", m_line.listHidden);
        m_reporter.Emit(line);
    }
}

void DeviceCommands::Exists() {
    if (!Connect(false)) {
        return;
    }
    // Only the first operand is looked up; --all decides whether hidden files count.
    const std::string& name = m_line.operands.front();
    uint32_t exists = 0;
    const uint32_t result = TRELM_FileExists(name.c_str(), m_line.listHidden ? 1 : 0, &exists);
    if (result != TRELM_OK) {
        m_reporter.FileFailed(m_line.commandName, name, Reporter::FromLibrary(result));
        return;
    }
    if (m_reporter.Json()) {
        JsonLine line("exists");
        line.Add("file", name).Add("exists", exists != 0);
        m_reporter.Emit(line);
        return;
    }
    m_reporter.Print(exists != 0 ? "yes" : "no");
}

// The last of two or more operands is the destination only if it contains '/' or names an existing
// folder. "get a.bin b.bin out/" copies both into out/. "get a.bin ./new.bin" copies a.bin to
// ./new.bin. In "get a.bin new.bin", when new.bin is no folder, both are device names copied into
// the current folder. A single operand is always a device name.
void DeviceCommands::Get() {
    std::vector<std::string> names = m_line.operands;
    std::string dest;
    if (names.size() >= 2) {
        const std::string& last = names.back();
        if (last.find('/') != std::string::npos || IsDirectory(last)) {
            dest = last;
            names.pop_back();
        }
    }
    // portFolder is set only in a worker of a multi-device get with --per-port-folders.
    if (!m_line.portFolder.empty()) {
        // One sub-folder per port inside the destination folder.
        const std::string base = dest.empty() ? std::string(".") : dest;
        if (!IsDirectory(base)) {
            m_reporter.UsageError("get --per-port-folders: no folder " + base);
            return;
        }
        dest = JoinPath(base, m_line.portFolder);
        // EEXIST is accepted so a folder left by an earlier run is reused. The mode 0777 is still
        // narrowed by the umask.
        if (::mkdir(dest.c_str(), 0777) != 0 && errno != EEXIST) {
            m_reporter.Failed(
                m_line.commandName,
                Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, "cannot make the folder " + dest));
            return;
        }
        // Whoever may write the destination folder could have put a link
        // there, which would send the files elsewhere.
        struct stat info {};
        // lstat does not follow links, so a link planted under the port's folder name, or a file
        // of that name, is refused.
        if (::lstat(dest.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            m_reporter.Failed(m_line.commandName,
                              Reporter::Local(TRELM_ERROR_PC_FILENAME_INVALID,
                                              dest + " is not a folder of its own (a symbolic "
                                                     "link or another kind of file); refused"));
            return;
        }
    }
    const bool destIsFolder = !dest.empty() && IsDirectory(dest);
    // A destination that is not an existing folder is a new file name. That works for one file
    // only, and a trailing '/' shows a folder was meant, which does not exist.
    if (!dest.empty() && !destIsFolder) {
        if (dest.back() == '/') {
            m_reporter.UsageError("get: no folder " + dest);
            return;
        }
        if (names.size() > 1) {
            m_reporter.UsageError("get: several files need a destination folder, and " + dest +
                                  " is none");
            return;
        }
    }

    // What killed runs left in the folder goes first.
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    // When the destination is a file path, it is its containing folder that is cleaned.
    LocalDestination::RemoveLeftovers(destIsFolder ? dest : LocalDestination::FolderOf(dest),
                                      started);

    // The connection is made lazily, so a run in which every name is refused never touches the
    // port.
    bool connected = false;
    for (const std::string& name : names) {
        if (CancelledBetweenFiles(name)) {
            return;
        }
        // Checked before the name becomes part of a local path: a device name containing '/' or
        // ".." could otherwise write outside the destination.
        if (!IsPlainName(name)) {
            m_reporter.FileFailed(m_line.commandName, name,
                                  Reporter::Local(TRELM_ERROR_BAD_PARAMETERS,
                                                  "refused: not a plain device file name"));
            continue;
        }
        // No destination: the device name in the current folder. A folder: the name joined to it.
        // Otherwise: the destination path itself.
        const std::string localPath = dest.empty()   ? name
                                      : destIsFolder ? JoinPath(dest, name)
                                                     : dest;
        if (!m_line.force && LocalDestination(localPath, false).Exists()) {
            m_reporter.FileFailed(
                m_line.commandName, name,
                Reporter::Local(
                    TRELM_ERROR_BAD_PARAMETERS,
                    "refused: " + localPath + " exists " +
                        (m_line.sharedFolder ? kSharedFolderHint : "(use --force to replace it)")));
            continue;
        }
        if (!connected) {
            if (!Connect(false)) {
                return;
            }
            connected = true;
        }
        // GetOne returns false only for a failure that ends the run.
        if (!GetOne(name, localPath, !m_line.portFolder.empty())) {
            return;
        }
    }
}

// Returns false only when a failure ends the run; a file-local failure returns true so Get moves
// on. The library writes into WritePath(), which Commit settles at localPath only after the copy
// (and any verify) succeeded.
bool DeviceCommands::GetOne(const std::string& name, const std::string& localPath,
                            bool portFolder) {
    const std::string& command = m_line.commandName;
    uint32_t handle = 0;
    uint32_t size = 0;
    uint32_t result = TRELM_GetFileHandleFromFileName(name.c_str(), &handle);
    if (result == TRELM_OK) {
        result = TRELM_GetFileSizeFromFileHandle(handle, &size);
    }
    if (result != TRELM_OK) {
        m_reporter.FileFailed(command, name, Reporter::FromLibrary(result));
        // A missing file or a failed size query is reported before any local file is prepared.
        return !EndsTheRun(result);
    }

    LocalDestination destination(localPath, m_line.force, m_line.verify);
    if (portFolder) {
        destination.RequireRealFolder();
    }
    std::string error;
    // Hidden means the last path component starts with '.': for "out/.cfg" the slash is at index
    // 3, so index 4 is checked and holds '.'. Returning true skips only this file.
    if (m_line.force && m_line.verify && LocalDestination(localPath, true).Exists()) {
        // The library would refuse to write over a protected file; the staged
        // copy of a verified get must be refused the same way.
        struct stat old {};
        const std::size_t slash = localPath.rfind('/');
        const bool hidden = localPath[slash == std::string::npos ? 0 : slash + 1] == '.';
        if (::stat(localPath.c_str(), &old) == 0 && ((old.st_mode & S_IWUSR) == 0 || hidden)) {
            m_reporter.FileFailed(command, name,
                                  Reporter::Local(TRELM_ERROR_PC_FILE_READONLY_OR_HIDDEN,
                                                  localPath + " is read-only or hidden"));
            return true;
        }
    }
    if (!destination.Prepare(error)) {
        m_reporter.FileFailed(command, name,
                              Reporter::Local(TRELM_ERROR_PC_FILENAME_INVALID, error));
        return true;
    }
    {
        // The progress object is scoped so it ends before the result is reported.
        TransferProgress progress(m_reporter, m_bar, command, name, size);
        result = TRELM_CopyFileFromDeviceWithProgress(name.c_str(), destination.WritePath().c_str(),
                                                      TransferProgress::Callback);
    }
    if (result != TRELM_OK) {
        m_reporter.FileFailed(command, name, Reporter::FromLibrary(result));
        return !EndsTheRun(result);
    }
    if (m_line.verify) {
        std::string copied;
        if (!ReadBack::ReadLocal(destination.WritePath(), copied)) {
            m_reporter.FileFailed(
                command, name,
                Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, "verify: cannot read the copy"));
            return true;
        }
        // The device name serves both as the reported file and as the name read back. Verify
        // reports a mismatch itself, so only the run decision is left here.
        const uint32_t verified = Verify(name, name, copied).result;
        if (verified != TRELM_OK) {
            return !EndsTheRun(verified);
        }
    }
    if (!destination.Commit(error)) {
        // In a shared folder a commit refused because the name now exists means another worker
        // wrote it during the copy; the message says so.
        if (m_line.sharedFolder && destination.Exists()) {
            error = "refused: " + localPath + " appeared while the copy ran " + kSharedFolderHint;
        }
        m_reporter.FileFailed(command, name, Reporter::Local(TRELM_ERROR_BAD_PARAMETERS, error));
        return true;
    }
    // What was copied is the device file, whatever the local name leads to
    // by now (someone may have swapped it, or a folder on the way).
    m_reporter.FileDone(command, name, size,
                        name + ": copied to " + localPath + " (" + std::to_string(size) +
                            (m_line.verify ? " bytes, verified)" : " bytes)"));
    return true;
}

// Copies the device file into a temporary read-back file and compares it with expected. Any
// failure is reported here and returned; a match returns a TRELM_OK failure with no text.
// ReadBackProgress lets Ctrl-C stop the read-back.
Reporter::Failure DeviceCommands::Verify(const std::string& file, const std::string& deviceName,
                                         const std::string& expected,
                                         const Reporter::Action& action) {
    std::string actual;
    std::string error;
    const ReadBack readBack(kToolName);
    // Starts as a local I/O failure, so a read-back that cannot even be set up is reported with
    // readBack.Error().
    uint32_t result = TRELM_ERROR_PC_FILE_IO_FAILED;
    if (!readBack.Ok()) {
        error = readBack.Error();
    } else {
        result = TRELM_CopyFileFromDeviceWithProgress(
            deviceName.c_str(), readBack.CopyPath().c_str(), ReadBackProgress);
        if (result == TRELM_OK && !readBack.Take(actual)) {
            result = TRELM_ERROR_PC_FILE_IO_FAILED;
            error = "cannot read the read-back copy";
        }
    }
    if (result != TRELM_OK) {
        // An empty error text means the library call failed; otherwise the failure is local, with
        // the text gathered above.
        const Reporter::Failure failure =
            error.empty()
                ? Reporter::FromLibrary(result, "verify: reading " + deviceName + " back failed")
                : Reporter::Local(result, "verify: " + error);
        m_reporter.FileFailed(m_line.commandName, file, failure, action);
        return failure;
    }
    const std::string difference = ReadBack::Difference(expected, actual);
    if (!difference.empty()) {
        const Reporter::Failure failure = Reporter::VerifyMismatch(
            "verify: the device's " + deviceName + " is not what was copied: " + difference);
        m_reporter.FileFailed(m_line.commandName, file, failure, action);
        return failure;
    }
    return Reporter::Local(TRELM_OK, {});
}

// When Connect fails, every operand is recorded as not tried, with the exit status the reporter
// now holds.
void DeviceCommands::Put() {
    if (!Connect(false)) {
        RecordNotTried(0, static_cast<uint32_t>(m_reporter.ExitStatus()));
        return;
    }
    const std::vector<std::string>& paths = m_line.operands;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (CancelledBetweenFiles(paths[i])) {
            // File i was never started, so it and all later files are recorded as not tried.
            RecordNotTried(i, TRELM_ERROR_FILE_TRANSFER_CANCELLED);
            return;
        }
        const uint32_t result = PutOne(paths[i]);
        if (result != TRELM_OK && EndsTheRun(result)) {
            // File i already has its own record from PutOne, so the not-tried records start at i +
            // 1.
            RecordNotTried(i + 1, result);
            return;
        }
    }
}

// The device name is the last path component: "build/app.bin" has its slash at 4, so it becomes
// "app.bin". The failed lambda completes the record with outcome, result, text and elapsed time,
// then returns the result so Put can ask EndsTheRun.
uint32_t DeviceCommands::PutOne(const std::string& path) {
    const std::string& command = m_line.commandName;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    RecordLog::Entry entry;
    entry.file = path;
    entry.deviceName = SyncPlan::DeviceName(name);
    const auto failed = [&](const Reporter::Failure& failure) {
        entry.outcome = "failed";
        entry.result = failure.result;
        entry.message = Reporter::FailureText(failure);
        entry.duration = std::chrono::steady_clock::now() - start;
        Record(entry);
        return failure.result;
    };

    // With --verify or --record the bytes are read first and sent from a
    // staged copy, so that what is compared and hashed is what was sent.
    SentFile sent(kToolName);
    // Staging happens only when needed; a plain put sends the file from its own path.
    if (m_line.verify || Recording()) {
        std::string error;
        if (sent.Take(path, error) == SentFile::Outcome::Failed) {
            const Reporter::Failure failure = Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, error);
            m_reporter.FileFailed(command, path, failure);
            return failed(failure);
        }
    }
    struct stat info {};
    // Staged bytes give the exact size and the hash. Otherwise stat gives the size; if stat fails
    // too, the size stays unset and progress sees 0.
    if (sent.Staged()) {
        entry.size = sent.Bytes().size();
        entry.sha256 = sent.Sha256Hex();
    } else if (::stat(path.c_str(), &info) == 0) {
        entry.size = static_cast<uint64_t>(info.st_size);
    }
    const uint64_t size = entry.size.value_or(0);
    uint32_t result = TRELM_OK;
    {
        TransferProgress progress(m_reporter, m_bar, command, path, size);
        const std::string& sendPath = sent.Staged() ? sent.SendPath() : path;
        // The --attr value is passed with the copy.
        result = TRELM_CopyFileToDeviceWithProgress(sendPath.c_str(), m_line.attributes,
                                                    TransferProgress::Callback);
    }
    if (result != TRELM_OK) {
        const Reporter::Failure failure = Reporter::FromLibrary(result);
        m_reporter.FileFailed(command, path, failure);
        return failed(failure);
    }
    if (m_line.verify) {
        // Verify compares against the staged bytes; when Take did not stage them, the file fails
        // rather than being compared with nothing.
        if (!sent.Staged()) {
            const Reporter::Failure failure =
                Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, "verify: cannot read " + path);
            m_reporter.FileFailed(command, path, failure);
            return failed(failure);
        }
        const Reporter::Failure verified = Verify(path, name, sent.Bytes());
        // The verify outcome is stored before the result is checked, so a mismatch record carries
        // it as well.
        entry.verify = RecordLog::VerifyOutcome(verified.result);
        if (verified.result != TRELM_OK) {
            return failed(verified);
        }
    }
    m_reporter.FileDone(command, path, size,
                        path + ": copied to the device as " + name + " (" + std::to_string(size) +
                            (m_line.verify ? " bytes, verified)" : " bytes)"));
    entry.outcome = "copied";
    entry.duration = std::chrono::steady_clock::now() - start;
    Record(entry);
    return TRELM_OK;
}

// Does nothing without --record. Each operand from index first onward gets a not-tried entry, with
// the device name derived as PutOne derives it.
void DeviceCommands::RecordNotTried(std::size_t first, uint32_t result) {
    if (!Recording()) {
        return;
    }
    const std::vector<std::string>& paths = m_line.operands;
    for (std::size_t i = first; i < paths.size(); ++i) {
        const std::size_t slash = paths[i].rfind('/');
        RecordLog::Entry entry;
        entry.file = paths[i];
        entry.deviceName = SyncPlan::DeviceName(
            slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1));
        RecordLog::NotTried(entry, result);
        Record(entry);
    }
}

void DeviceCommands::Rm() {
    if (!Connect(false)) {
        return;
    }
    const std::string& command = m_line.commandName;
    for (const std::string& name : m_line.operands) {
        if (CancelledBetweenFiles(name)) {
            return;
        }
        // --force is passed to the library as 1; without it, 0.
        const uint32_t result = TRELM_DeleteFile(name.c_str(), m_line.force ? 1 : 0);
        if (result != TRELM_OK) {
            m_reporter.FileFailed(command, name, Reporter::FromLibrary(result));
            // A file-local failure moves on to the next name; any other failure stops the
            // deletions.
            if (EndsTheRun(result)) {
                return;
            }
            continue;
        }
        m_reporter.FileDone(command, name, std::nullopt, name + ": deleted");
    }
}

} // namespace trelmctl
