/*
 * Writes one record line per entry, to a file or to standard output when the path is "-", each
 * line carrying the device details gathered here: the command, the tool version, the tags, the
 * port with its path and USB adapter, and the device information. Open has to come before Write
 * for lines to go anywhere, and SetPort and SetDeviceInfo change what every later line carries.
 * Write returns true without writing while the log is not active.
 */
#include "RecordLog.h"

#include "Reporter.h"
#include "loadset/FdWriter.h"
#include "portmap/PortMap.h"
#include "portmap/UsbDetails.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <trelm.h>
#include <unistd.h>
#include <utility>

namespace trelmctl {

RecordLog::RecordLog(std::string command, trelm::loadset::Record::Tags tags) {
    m_device.command = std::move(command);
    m_device.toolVersion = TRELM_VERSION;
    m_device.tags = std::move(tags);
}

bool RecordLog::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        m_toStdout = true;
        return true;
    }
    return m_file.Open(path, error);
}

void RecordLog::SetPort(unsigned port) {
    m_device.port = port;
    // Port 0 means none: no path and no USB details.
    m_device.path = port == 0 ? std::string() : trelm::portmap::PortMap().PathOf(port);
    // Cleared first so a port without a USB adapter does not keep the details of an earlier port.
    m_device.usb.reset();
    if (const auto usb = m_device.path.empty()
                             ? std::nullopt
                             : trelm::portmap::UsbDetails().OfPath(m_device.path)) {
        m_device.usb = trelm::loadset::Record::UsbAdapter{
            usb->vendorId, usb->productId, usb->manufacturer, usb->product, usb->serial};
    }
}

void RecordLog::SetDeviceInfo(uint32_t info1, uint32_t info2) {
    m_device.info1 = info1;
    m_device.info2 = info2;
}

std::string RecordLog::VerifyOutcome(uint32_t result) {
    // Reporter::kVerifyExit maps to "failed", TRELM_OK to "passed" and any other code to "error".
    return result == TRELM_OK ? "passed" : result == Reporter::kVerifyExit ? "failed" : "error";
}

void RecordLog::NotTried(Entry& entry, uint32_t result) {
    trelm::loadset::Record::NotTried(entry, result, Reporter::ResultName(result));
}

bool RecordLog::Write(const Entry& entry, std::string& error) {
    if (!Active()) {
        return true;
    }
    Entry named = entry;
    // The result name is filled in here from the code, so callers set only the code.
    named.resultName = Reporter::ResultName(entry.result);
    const std::string line = trelm::loadset::Record::Line(m_device, named);
    if (m_toStdout) {
        // Standard output also carries the tool's own lines through stdio;
        // one write keeps the object whole among them.
        std::fflush(stdout);
        if (!trelm::loadset::FdWriter::WriteAll(STDOUT_FILENO, line + "\n")) {
            error =
                std::string("--record: writing standard output failed: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!m_file.Append(line, error)) {
        // The prefix tells the user the failure belongs to the '--record' output, not to the
        // command itself.
        error = "--record: " + error;
        return false;
    }
    return true;
}

bool RecordLog::Sync(std::string& error) {
    if (!m_file.Sync(error)) {
        error = "--record: " + error;
        return false;
    }
    return true;
}

} // namespace trelmctl
