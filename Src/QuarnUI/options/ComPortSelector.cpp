/*
 * Fills the COM port list from the port map: FindCandidates lists the map's entries, each is
 * probed, and AddProbed adds only those that answered, with details such as the adapter, its
 * serial number, a slow USB latency, other users and a missing permission. FillPorts probes on the
 * calling thread; FillPortsLater hands the probe to the device session as a ProbePortsJob and
 * falls back to FillPorts when there is no session or the job does not end Done. sysfsRoot and
 * devRoot, set by SetSystemRoots, are the roots the map and the USB details read. After each fill
 * the user is told when no port was added or none may be opened.
 */
#include "ComPortSelector.h"

#include "DebugLog.h"
#include "DeviceSession.h"
#include "LanguageReader.h"
#include "MainWindowMessages.h"
#include "PortDescriptions.h"
#include "PortPermission.h"
#include "PortService.h"
#include "ProbePortsJob.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include "portmap/PortMap.h"
#include "portmap/PortUsers.h"
#include "portmap/UsbDetails.h"
#include "portmap/UucpLock.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using trelm::portmap::PortMap;
using trelm::portmap::PortUsers;

// The program error reported when the list stays empty.
constexpr int NO_COM_PORTS = 1130;

// The device behind a port map entry: links resolved, or the entry itself
// when it cannot be resolved.
QString ResolvedPath(const QString& path) {
    // canonicalFilePath is empty for a path that does not exist, so a missing entry is shown as
    // written.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromLocal(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// What the port map finds at an entry; nothing is opened.
PortMap::Port Examine(const QString& entry) {
    return PortMap().Examine(0, Local(entry));
}

// Who else uses a serial device: lock files, locks, open descriptors.
std::vector<PortUsers::User> OtherUsers(const PortMap::Port& port) {
    // Network ports and anything else have no local users to look for.
    if (port.kind != PortMap::Kind::SerialDevice) {
        return {};
    }
    return PortUsers::Of(port.device, trelm::portmap::UucpLock::DefaultDir());
}

} // namespace

ComPortSelector::ComPortSelector(MainWindowMessages& mainWindow, QWidget* parent)
    : SortedComboBox(parent), mainWindow(mainWindow) {}

ComPortSelector::~ComPortSelector() = default;

void ComPortSelector::SetSystemRoots(const QString& sysfs, const QString& dev) {
    sysfsRoot = sysfs;
    devRoot = dev;
}

// Every candidate is probed in turn here, opening serial devices, and nothing in this path waits
// for the session's device work; FillPortsLater does.
bool ComPortSelector::FillPorts() {
    const QList<Candidate> candidates = FindCandidates();
    QList<bool> present;
    // present keeps the order of candidates, which AddProbed pairs by index.
    for (const Candidate& candidate : candidates) {
        present.append(PortService::ProbePort(candidate.devicePath));
    }
    return AddProbed(candidates, present);
}

void ComPortSelector::FillPortsLater(std::function<void(bool)> done) {
    DeviceSession* session = mainWindow.Device();
    // With no session the probe runs at once and done is called before this returns.
    if (session == nullptr) {
        done(FillPorts());
        return;
    }
    // Candidates are found now, with the roots in force now, and carried into the job.
    const QList<Candidate> candidates = FindCandidates();
    QStringList paths;
    for (const Candidate& candidate : candidates) {
        paths.append(candidate.devicePath);
    }
    // The probe waits for the device work under way, then runs as a job of
    // its own.
    const QPointer<ComPortSelector> self(this);
    // When the selector is gone by the time the session is idle, nothing is probed and done is
    // never called.
    session->RunWhenIdle([self, session, candidates, paths, done = std::move(done)] {
        if (self.isNull()) {
            return;
        }
        auto* probe = new ProbePortsJob(*session, paths);
        // self is the connection's context, so the connection goes with the selector.
        QObject::connect(probe, &DeviceJob::Finished, self,
                         [self, probe, candidates, done](DeviceJob::Outcome outcome) {
                             // Any other outcome probes again directly, so done gets an answer
                             // whenever the job finishes.
                             if (outcome == DeviceJob::Outcome::Done) {
                                 done(self->AddProbed(candidates, probe->Present()));
                             } else {
                                 done(self->FillPorts());
                             }
                         });
        session->Start(probe);
    });
}

QString ComPortSelector::MapProblem() const {
    // Built with the same roots as FindCandidates; only an unusable source gives a problem text.
    const PortMap map(Local(sysfsRoot), Local(devRoot));
    return map.source() == PortMap::Source::Unusable ? FromLocal(map.problem()) : QString();
}

QString ComPortSelector::Text(const char* key, const char* english) const {
    const LanguageReader& texts = mainWindow.LangReader();
    // Language files older than a text get its English form.
    const QString name = QLatin1String(key);
    // The key coming back unchanged is how a missing text shows.
    const QString found = texts.GetText(name);
    return found == name ? QString::fromUtf8(english) : found;
}

QString ComPortSelector::EntryText(int number, const QString& devicePath,
                                   const QStringList& details) const {
    const QString port = QString::number(number);
    // Without details an entry reads like "COM 3 — /dev/ttyUSB0"; with them the details follow in
    // parentheses, joined by ", ".
    if (details.isEmpty()) {
        return TextTemplate::Fill(Text(TextKeys::LBL_COMPORT_ENTRY, "COM %d \u2014 %s"),
                                  {port, devicePath});
    }
    return TextTemplate::Fill(Text(TextKeys::LBL_COMPORT_ENTRY_INFO, "COM %d \u2014 %s (%s)"),
                              {port, devicePath, details.join(QStringLiteral(", "))});
}

bool ComPortSelector::AddProbed(const QList<Candidate>& candidates, const QList<bool>& present) {
    // The descriptions and the USB details are read once for the whole list.
    const QList<PortDescriptions::Record> descriptions = PortDescriptions::List();
    const trelm::portmap::UsbDetails usb(Local(sysfsRoot), Local(devRoot));
    int added = 0;
    int usable = 0;
    QStringList denied;
    QStringList notes;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates.at(i);
        // Each entry is examined again here, because the probe gives only yes or no.
        const PortMap::Port port = Examine(candidate.devicePath);
        const bool network = port.kind == PortMap::Kind::NetworkPort;
        // A network port shows its address, a serial entry the device its links lead to.
        const QString device =
            network ? FromLocal(port.Shown()) : ResolvedPath(candidate.devicePath);
        // Permission is noted before the probe's answer is looked at, so a denied port that did
        // not answer still counts among the denied.
        const bool deniedHere = !network && PortPermission::IsDenied(device);
        if (deniedHere) {
            denied << device;
        }
        // An answer missing because present is shorter than candidates counts as no port.
        if (i >= present.size() || !present.at(i)) {
            quarnDebug("COM%d (%s) did not answer the probe\n", candidate.number,
                       qPrintable(candidate.devicePath));
            continue;
        }
        QStringList details;
        // The tool tip shows the entry as the map names it.
        QString toolTip = candidate.devicePath;
        if (!network) {
            const PortDescriptions::Record record = PortDescriptions::Find(descriptions, device);
            if (const QString adapter = PortDescriptions::AdapterText(record); !adapter.isEmpty()) {
                details << adapter;
            }
            if (!record.serialNumber.isEmpty()) {
                details << TextTemplate::Fill(Text(TextKeys::LBL_COMPORT_SERIAL, "serial %s"),
                                              {record.serialNumber});
            }
            // sysfs knows the tty by its node's name: the fixed table's node
            // itself, or the device a folder entry leads to.
            const std::string node = candidate.devicePath.startsWith(devRoot + QLatin1Char('/'))
                                         ? Local(candidate.devicePath)
                                         : Local(device);
            // With no '/' rfind gives npos, and npos + 1 wraps to 0, so the whole node is the
            // name; "/dev/ttyUSB0" gives "ttyUSB0".
            const std::string name = node.substr(node.rfind('/') + 1);
            const auto adapter = usb.Of(name);
            // Only a latency timer that is known and above kBestLatencyMs adds a detail, a note
            // and advice in the tool tip.
            if (adapter && adapter->latencyTimerMs &&
                *adapter->latencyTimerMs > trelm::portmap::UsbDetails::kBestLatencyMs) {
                const QString ms = QString::number(*adapter->latencyTimerMs);
                details << TextTemplate::Fill(Text(TextKeys::LBL_COMPORT_LATENCY, "latency %d ms"),
                                              {ms});
                const QString advice = FromLocal(trelm::portmap::UsbDetails::LatencyAdvice(name));
                notes << TextTemplate::Fill(
                    Text(TextKeys::LBL_COMPORT_SLOW,
                         "COM %d: the USB adapter holds every reply for %d ms; %s"),
                    {QString::number(candidate.number), ms, advice});
                toolTip += QLatin1Char('\n') + advice;
            }
            if (const auto users = OtherUsers(port); !users.empty()) {
                QStringList who;
                for (const PortUsers::User& user : users) {
                    const QString name = FromLocal(PortUsers::Describe(user.pid));
                    // A program that holds the port in several ways is named once.
                    if (!who.contains(name)) {
                        who << name;
                    }
                }
                details << TextTemplate::Fill(Text(TextKeys::LBL_COMPORT_IN_USE, "in use by %s"),
                                              {who.join(QStringLiteral(", "))});
            }
        }
        // A denied port is still listed, but marked, and it does not count as usable.
        if (deniedHere) {
            details << Text(TextKeys::LBL_COMPORT_NO_PERMISSION, "no permission");
        }
        // The port number is the item's data, which GetSelectedPort and SelectPort read back.
        const int index = AddSorted(EntryText(candidate.number, device, details), candidate.number);
        setItemData(index, toolTip, Qt::ToolTipRole);
        ++added;
        if (!deniedHere) {
            ++usable;
        }
    }
    // portNotes holds one line for each slow adapter and is replaced on each fill.
    portNotes = notes.join(QLatin1Char('\n'));
    // The map's problem goes only to the debug log; the user gets the program error.
    if (added == 0) {
        if (const QString problem = MapProblem(); !problem.isEmpty()) {
            quarnDebug("No COM port: %s\n", qPrintable(problem));
        }
        mainWindow.ProgramError(NO_COM_PORTS);
    }
    // Ports this user may not open, and none that it may: the user learns
    // why and how to get the permission.
    if (usable == 0 && !denied.isEmpty()) {
        mainWindow.PortAccessDenied(denied);
    }
    return added > 0;
}

int ComPortSelector::GetSelectedPort() const {
    // -1 when nothing is selected.
    if (currentIndex() < 0) {
        return -1;
    }
    return currentData().toInt();
}

void ComPortSelector::SelectPort(int port) {
    // findData gives -1 for a port not in the list, which clears the selection.
    setCurrentIndex(findData(port));
}

QList<ComPortSelector::Candidate> ComPortSelector::FindCandidates() const {
    QList<Candidate> candidates;
    // The map's order is kept here; AddSorted orders the entries in the box.
    for (const PortMap::Port& port : PortMap(Local(sysfsRoot), Local(devRoot)).List()) {
        candidates.append({static_cast<int>(port.number), FromLocal(port.path)});
    }
    return candidates;
}
