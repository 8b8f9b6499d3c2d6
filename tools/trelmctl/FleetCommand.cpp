/*
 * Chooses the ports of a run over several ports and starts a worker on each through Fleet. With
 * --port all it inspects every mapped port, probes those that can be opened, and selects those
 * where a device answers, reporting each port on the way. Otherwise it resolves each --port item
 * through the alias table and rejects a port named twice. Workers start in target order until a
 * cancel is requested, and Finish's combined status is returned.
 */
#include "FleetCommand.h"

#include "CancelSignal.h"
#include "JsonLine.h"
#include "PortDiagnosis.h"
#include "PortProbe.h"
#include "Reporter.h"
#include "ResultNames.h"
#include "portmap/PortMap.h"

#include <set>
#include <trelm.h>

namespace trelmctl {

int FleetCommand::Run(bool drawBars) {
    Fleet fleet(m_line, drawBars);
    std::vector<Fleet::Target> targets;
    if (m_line.portAll) {
        int status = 0;
        if (!AnsweringPorts(fleet, targets, status)) {
            return status;
        }
    } else {
        std::set<unsigned> taken;
        for (const CommandLine::PortItem& item : m_line.portItems) {
            Fleet::Target target;
            std::string error;
            if (!m_alias.Resolve(item, taken, target, error)) {
                Reporter(m_line.json, m_line.quiet).UsageError("--port: " + error);
                return Reporter::kUsageExit;
            }
            // A port counts as named twice only when both its number and its ports folder match,
            // so the same number in two ports folders is allowed.
            for (const Fleet::Target& other : targets) {
                if (other.number == target.number && other.portsDir == target.portsDir) {
                    Reporter(m_line.json, m_line.quiet)
                        .UsageError("--port names COM" + std::to_string(target.number) + " twice");
                    return Reporter::kUsageExit;
                }
            }
            targets.push_back(target);
        }
    }
    // A cancel stops further starts; ports not started get no outcome, so the summary counts only
    // the workers that were started or failed to start.
    for (const Fleet::Target& target : targets) {
        if (CancelSignal::Requested()) {
            break;
        }
        fleet.Start(target);
    }
    return fleet.Finish();
}

bool FleetCommand::AnsweringPorts(Fleet& fleet, std::vector<Fleet::Target>& targets,
                                  int& status) const {
    const trelm::portmap::PortMap map;
    const std::vector<trelm::portmap::PortMap::Port> ports = map.List(false);
    std::vector<unsigned> probed;
    for (const trelm::portmap::PortMap::Port& port : ports) {
        // Ports that another program uses are left out without being opened.
        const PortDiagnosis::Finding finding = PortDiagnosis::Inspect(port);
        // Available ports are probed later in one batch. Every other port is reported here as left
        // out, as a JSON "port" object with "selected" false or as a line on stderr.
        if (finding.state == PortDiagnosis::State::Available) {
            probed.push_back(port.number);
            continue;
        }
        if (m_line.json) {
            JsonLine line("port");
            line.Add("port", port.number)
                .Add("name", "COM" + std::to_string(port.number))
                .Add("path", port.path)
                .Add("selected", false)
                .Add("state", PortDiagnosis::StateName(finding.state))
                .Add("message", finding.message);
            fleet.SayJson(line.Text());
        } else {
            fleet.Say(port.number, "left out: " + finding.message, true);
        }
    }
    const std::vector<PortProbe::Answer> answers =
        PortProbe::ProbeAll(probed, m_line.mode ? *m_line.mode : std::string());
    // Keeps the first failing probe result in answer order; it becomes the reported result when no
    // device answers at all.
    uint32_t firstFailure = 0;
    for (const PortProbe::Answer& answer : answers) {
        const bool answers = answer.result == TRELM_OK;
        if (m_line.json) {
            JsonLine line("port");
            line.Add("port", answer.number)
                .Add("name", "COM" + std::to_string(answer.number))
                .Add("path", map.PathOf(answer.number))
                .Add("selected", answers)
                .Add("state", "available")
                .Add("answers", answers)
                .Add("probeResult", answer.result)
                .Add("probeResultName", ResultNames::Result(answer.result));
            fleet.SayJson(line.Text());
        } else if (!answers) {
            fleet.Say(answer.number,
                      std::string("left out: no device answers (") +
                          ResultNames::Result(answer.result) + ", code " +
                          std::to_string(answer.result) + ")",
                      true);
        } else if (!m_line.quiet) {
            fleet.Say(answer.number, "a device answers", false);
        }
        if (answers) {
            // An empty ports folder means the worker leaves TRELM_PORTS as it found it.
            targets.push_back(Fleet::Target{answer.number, {}});
        } else if (firstFailure == 0) {
            firstFailure = answer.result;
        }
    }
    // A cancel during probing is reported as a cancelled transfer, and no worker starts.
    if (CancelSignal::Requested()) {
        Reporter(m_line.json, m_line.quiet)
            .Failed(m_line.commandName,
                    Reporter::Local(TRELM_ERROR_FILE_TRANSFER_CANCELLED, "cancelled"));
        status = TRELM_ERROR_FILE_TRANSFER_CANCELLED;
        return false;
    }
    if (!targets.empty()) {
        return true;
    }
    // When no port is selected, the reason is chosen in this order: the port map is unusable, no
    // port is mapped, no mapped port can be opened, or none answered (carrying the first probe
    // failure). The exit status comes from the reporter.
    Reporter reporter(m_line.json, m_line.quiet);
    if (map.source() == trelm::portmap::PortMap::Source::Unusable) {
        reporter.Failed(m_line.commandName,
                        Reporter::Local(TRELM_ERROR_COMPORT_NOT_OPENED,
                                        "--port all: no COM port: " + map.problem()));
    } else if (ports.empty()) {
        reporter.Failed(m_line.commandName, Reporter::Local(TRELM_ERROR_COMPORT_NOT_OPENED,
                                                            "--port all: no COM port to search"));
    } else if (probed.empty()) {
        reporter.Failed(m_line.commandName,
                        Reporter::Local(TRELM_ERROR_COMPORT_NOT_OPENED,
                                        "--port all: no COM port can be opened"));
    } else {
        reporter.Failed(m_line.commandName,
                        Reporter::Local(firstFailure, "--port all: no device answers"));
    }
    status = reporter.ExitStatus();
    return false;
}

} // namespace trelmctl
