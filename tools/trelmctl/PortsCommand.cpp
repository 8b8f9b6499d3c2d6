/*
 * Lists the COM ports the port map knows, as one line of text or one JSON object per port, with
 * why a port cannot be used, the USB adapter behind a serial device and, when asked, whether a
 * device answers. For each port PortDiagnosis::Inspect looks first without opening anything; only
 * a port it finds available is probed here with the library's session start and device
 * information, and a failure to open is replaced by TryOpen's reason. A stop signal is checked
 * before each port and after each probe, so the listing ends with a "cancelled" failure instead of
 * going on.
 */
#include "PortsCommand.h"

#include "CancelSignal.h"
#include "PortDiagnosis.h"
#include "ResultNames.h"
#include "portmap/PortMap.h"
#include "portmap/UsbDetails.h"

#include <optional>

#include <trelm.h>

namespace trelmctl {

namespace {

using trelm::portmap::PortMap;
using trelm::portmap::UsbDetails;

// What probing one port found.
struct Probe {
    // Stays false when no probe was asked for or the port was not available; the result and
    // information fields are then not reported.
    bool tried = false;
    uint32_t result = TRELM_OK;
    uint32_t info1 = 0;
    uint32_t info2 = 0;
};

// The USB adapter behind a serial device, if it is one.
std::optional<UsbDetails::Details> UsbOf(const PortMap::Port& port) {
    // Only a serial device entry has a path that can lead to a USB adapter; every other kind gets
    // no USB details.
    if (port.kind != PortMap::Kind::SerialDevice) {
        return std::nullopt;
    }
    return UsbDetails().OfPath(port.path);
}

// An adapter that still holds replies back for more than a millisecond.
bool SlowAdapter(const std::optional<UsbDetails::Details>& usb) {
    // Both the adapter details and its latency value must be present, so an adapter whose latency
    // timer cannot be read is never called slow.
    return usb && usb->latencyTimerMs && *usb->latencyTimerMs > UsbDetails::kBestLatencyMs;
}

// LatencyAdvice gets the part of the device after the last '/', so "/dev/ttyUSB0" gives "ttyUSB0";
// with no '/' rfind gives npos, npos + 1 wraps to 0 and the whole name is used.
std::string LatencyText(const PortMap::Port& port, int latencyMs) {
    return "latency timer " + std::to_string(latencyMs) +
           " ms: every reply waits that long in the adapter; " +
           UsbDetails::LatencyAdvice(port.device.substr(port.device.rfind('/') + 1));
}

} // namespace

PortsCommand::PortsCommand(const CommandLine& line, Reporter& reporter)
    : m_line(line), m_reporter(reporter) {}

void PortsCommand::Run() {
    const PortMap map;
    if (map.source() == PortMap::Source::Unusable) {
        // Nothing is listed, and nothing is opened: the folder meant to be
        // the port map cannot be one.
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_COMPORT_NOT_OPENED,
                                          "no COM port: " + map.problem() +
                                              " (unset TRELM_PORTS to use this machine's "
                                              "serial ports)"));
        return;
    }
    const std::vector<PortMap::Port> ports = map.List(m_line.allPorts);
    // JSON output emits nothing for an empty listing; the hint is only for text output.
    if (ports.empty() && !m_reporter.Json()) {
        // A fixed table suggests '--all' unless it was already given; a TRELM_PORTS folder is
        // named instead.
        m_reporter.Print(map.source() == PortMap::Source::FixedTable
                             ? "No serial ports found." +
                                   std::string(m_line.allPorts ? ""
                                                               : " ('--all' also lists nodes "
                                                                 "without hardware.)")
                             : "No comN entries in the TRELM_PORTS folder " + map.folder() + ".");
    }

    // A stop signal ends the listing, also while a probe waits on a port.
    const auto stopped = [this] {
        // The lambda reports the cancellation itself, so a caller only returns when it answers
        // true.
        if (!CancelSignal::Requested()) {
            return false;
        }
        m_reporter.Failed(m_line.commandName,
                          Reporter::Local(TRELM_ERROR_FILE_TRANSFER_CANCELLED, "cancelled"));
        return true;
    };
    for (const PortMap::Port& port : ports) {
        if (stopped()) {
            return;
        }
        PortDiagnosis::Finding finding = PortDiagnosis::Inspect(port);
        Probe probe;
        // Probing only an available port keeps the library off a missing, forbidden or busy
        // device; for those, Inspect's finding is shown as it is.
        if (m_line.probe && finding.state == PortDiagnosis::State::Available) {
            probe.tried = true;
            const char* mode = m_line.mode ? m_line.mode->c_str() : nullptr;
            probe.result = TRELM_Init(port.number, mode);
            if (probe.result == TRELM_OK) {
                probe.result = TRELM_GetConnectedDeviceInfo(&probe.info1, &probe.info2);
            } else if (probe.result == TRELM_ERROR_COMPORT_NOT_OPENED) {
                // The library could not open it: find out why.
                finding = PortDiagnosis::TryOpen(port);
            }
            if (stopped()) {
                return;
            }
        }

        // A network address comes first, then the entry's target, else the entry's own path.
        const std::string device =
            port.address ? port.address->Text() : (port.target.empty() ? port.path : port.target);
        const auto usb = UsbOf(port);
        if (m_reporter.Json()) {
            JsonLine line("port");
            line.Add("port", port.number)
                .Add("name", "COM" + std::to_string(port.number))
                .Add("path", port.path)
                .Add("device", device)
                .Add("searched", port.searched)
                .Add("state", PortDiagnosis::StateName(finding.state));
            if (port.address) {
                line.Add("address", port.address->Text());
            }
            if (!finding.message.empty()) {
                line.Add("message", finding.message);
            }
            if (usb) {
                line.Add("vendorId", usb->vendorId)
                    .Add("productId", usb->productId)
                    .Add("manufacturer", usb->manufacturer)
                    .Add("product", usb->product)
                    .Add("serial", usb->serial)
                    .Add("byId", usb->byId);
                if (usb->latencyTimerMs) {
                    line.Add("latencyTimerMs", *usb->latencyTimerMs);
                }
            }
            if (probe.tried) {
                line.Add("answers", probe.result == TRELM_OK)
                    .Add("probeResult", probe.result)
                    .Add("probeResultName", ResultNames::Result(probe.result));
                if (probe.result == TRELM_OK) {
                    line.Add("info1", probe.info1).Add("info2", probe.info2);
                }
            }
            m_reporter.Emit(line);
            continue;
        }

        std::string text = "COM" + std::to_string(port.number);
        // Pads the name to seven columns so paths line up: "COM3" becomes "COM3   "; resize also
        // cuts a longer name such as "COM10000" to "COM1000".
        text.resize(7, ' ');
        text += port.path;
        if (port.address) {
            text += "  " + port.address->Text();
        } else if (!port.target.empty()) {
            text += " -> " + port.target;
        }
        if (!port.searched) {
            text += "  (no hardware; the port search skips it)";
        }
        // Any finding message wins over the probe outcome, so TryOpen's reason takes the place of
        // "no device answers".
        if (!finding.message.empty()) {
            text += "  " + finding.message;
        } else if (probe.tried && probe.result == TRELM_OK) {
            text += "  device answers (information " + std::to_string(probe.info1) + ", " +
                    std::to_string(probe.info2) + ")";
        } else if (probe.tried) {
            text += std::string("  no device answers (") + ResultNames::Result(probe.result) + ")";
        }
        m_reporter.Print(text);
        if (usb) {
            std::string details = "       USB " + usb->vendorId + ":" + usb->productId;
            for (const std::string* part : {&usb->manufacturer, &usb->product}) {
                if (!part->empty()) {
                    details += " " + *part;
                }
            }
            if (!usb->serial.empty()) {
                // The serial is also shown as the '--port usb:' form that picks this adapter by
                // its serial.
                details += ", serial " + usb->serial + " (--port usb:" + usb->serial + ")";
            }
            m_reporter.Print(details);
            if (!usb->byId.empty()) {
                m_reporter.Print("       " + usb->byId);
            }
            // The latency line appears only for an adapter above UsbDetails::kBestLatencyMs, with
            // advice named after that device.
            if (SlowAdapter(usb)) {
                m_reporter.Print("       " + LatencyText(port, *usb->latencyTimerMs));
            }
        }
    }
}

} // namespace trelmctl
