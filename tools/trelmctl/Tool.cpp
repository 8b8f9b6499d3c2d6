#include "Tool.h"

#include "CancelSignal.h"
#include "CommandLine.h"
#include "DeviceCommands.h"
#include "FleetCommand.h"
#include "PortAlias.h"
#include "PortsCommand.h"
#include "ProgressBar.h"
#include "RecordLog.h"
#include "Reporter.h"
#include "WatchCommand.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <trelm.h>
#include <unistd.h>

namespace trelmctl {

namespace {

// Whether standard error is a terminal that takes cursor controls: the
// progress bars redraw their line with them. A dumb terminal (Emacs' shell,
// plain CI consoles) or one that names no type gets none.
bool DrawsInPlace() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) != 0 && term != nullptr && *term != '\0' &&
           std::string_view(term) != "dumb";
}

} // namespace

int Tool::Run(const std::vector<std::string>& args) {
    CommandLine line;
    const bool parsed = line.Parse(args);
    Reporter reporter(line.json, line.quiet);
    if (!parsed) {
        reporter.UsageError(line.Error());
        return reporter.ExitStatus();
    }
    if (line.command == CommandLine::Command::Help) {
        std::fputs(CommandLine::HelpText().c_str(), stdout);
        return 0;
    }
    if (line.command == CommandLine::Command::Version) {
        std::printf("trelmctl %s\n", TRELM_VERSION);
        return 0;
    }

    // The library reads TRELM_TRACE once, at its first frame: set it before
    // any library call.
    if (line.tracePath) {
        // Only a regular file (or a new one): a fifo without a reader, a
        // terminal or a device would hold up or disturb the command, and a
        // link (planted in a shared folder) would lead the trace into
        // another file. The library refuses them too when it opens the file.
        struct stat info {};
        if (::lstat(line.tracePath->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            reporter.UsageError("--trace: " + *line.tracePath +
                                (S_ISLNK(info.st_mode) ? " is a symbolic link; refused"
                                                       : " is not a regular file"));
            return reporter.ExitStatus();
        }
        ::setenv("TRELM_TRACE", line.tracePath->c_str(), 1);
    }
    if (line.recordPath) {
        // A record file that cannot be written stops the run before any
        // device is touched (each device's worker opens it again).
        RecordLog record(line.commandName, line.tags);
        std::string error;
        if (!record.Open(*line.recordPath, error)) {
            reporter.Failed(line.commandName,
                            Reporter::Local(TRELM_ERROR_PC_FILE_IO_FAILED, "--record: " + error));
            return reporter.ExitStatus();
        }
    }
    const bool terminal = !line.quiet && DrawsInPlace();
    if (line.command != CommandLine::Command::Ports && line.ManyDevices()) {
        // Stop signals are passed on to the workers, one per device.
        CancelSignal::InstallCounting();
        return line.watch ? WatchCommand(line).Run(terminal) : FleetCommand(line).Run(terminal);
    }
    CancelSignal::Install();

    if (line.command == CommandLine::Command::Ports) {
        PortsCommand(line, reporter).Run();
        return reporter.ExitStatus();
    }
    CommandLine single = line;
    PortAlias alias;
    if (!line.portItems.empty() &&
        line.portItems.front().kind != CommandLine::PortItem::Kind::Number) {
        // A device path or a USB serial number: a COM number of its own.
        std::set<unsigned> taken;
        Fleet::Target target;
        std::string error;
        if (!alias.Resolve(line.portItems.front(), taken, target, error)) {
            reporter.UsageError("--port: " + error);
            return reporter.ExitStatus();
        }
        if (!target.portsDir.empty()) {
            ::setenv("TRELM_PORTS", target.portsDir.c_str(), 1);
        }
        single.port = target.number;
    }
    ProgressBar bar(terminal);
    DeviceCommands(single, reporter, bar).Run();
    return reporter.ExitStatus();
}

} // namespace trelmctl
