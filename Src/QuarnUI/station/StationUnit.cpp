/*
 * Drives one port through a poll loop. A timer calls Poll, which finds the node the port leads to
 * (Look), points the session at it (Aim) and starts a ConnectJob. When that job finishes, the
 * device's listing goes to Load, which compares it with the local folder and runs a LoadSetJob;
 * the job's signals update the file counters and write one record line per step. OnLoadEnded and
 * EndDevice settle Done or Failed. Poll, the job handlers and Again share phase, handledNode and
 * the millisecond deadlines, and every phase change goes through SetPhase, which emits Changed.
 */
#include "StationUnit.h"

#include "ConnectJob.h"
#include "DeviceSession.h"
#include "ErrorTexts.h"
#include "LanguageReader.h"
#include "ListDeviceJob.h"
#include "LoadSetJob.h"
#include "PortService.h"
#include "TextKeys.h"
#include "TextTemplate.h"
#include "TransferCheck.h"

#include "loadset/SyncPlan.h"
#include "portmap/UsbDetails.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using trelm::loadset::Record;
using trelm::loadset::SyncPlan;
using trelm::portmap::PortSpec;

namespace {

// Wall-clock milliseconds; every deadline of the unit (nextTryMs, nextPresenceMs, connectStartMs)
// is set and compared with this clock.
qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Converts to the local file-name encoding that realpath, stat and the port map take, so a path
// keeps its exact bytes.
std::string Local(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

QString FromLocal(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// The name of a tty's node as sysfs knows it ("ttyUSB0").
std::string NodeName(const QString& path) {
    // Takes what follows the last slash. With no slash, rfind gives npos, npos + 1 wraps to 0, and
    // the whole string comes back; "/dev/ttyUSB0" gives "ttyUSB0".
    const std::string local = Local(path);
    return local.substr(local.rfind('/') + 1);
}

} // namespace

// Each unit owns its own session. The progress signal of the session's link is relayed as Changed,
// so the tile can draw the packet bar of the current copy.
StationUnit::StationUnit(const PortSpec& port, const Settings& settings, RecordSink record,
                         const LanguageReader& texts, const LanguageReader& errors, QObject* parent)
    : QObject(parent), port(port), settings(settings), record(std::move(record)), texts(texts),
      errors(errors), session(std::make_unique<DeviceSession>(DeviceSession::Calls::InOwnProcess)) {
    pollTimer = new QTimer(this);
    pollTimer->setInterval(PollMs);
    connect(pollTimer, &QTimer::timeout, this, &StationUnit::Poll);
    connect(&session->Link(), &DeviceLink::Progress, this, [this](int total, int done) {
        packetsTotal = total;
        packetsDone = done;
        emit Changed();
    });
    // recordDevice holds the fields repeated in every record line of this unit; a port number is
    // recorded only for numbered ports.
    recordDevice.command = "station";
    recordDevice.toolVersion = settings.toolVersion;
    recordDevice.tags = settings.tags;
    if (port.kind == PortSpec::Kind::Number) {
        recordDevice.port = port.number;
    }
}

StationUnit::~StationUnit() {
    // The jobs go with the session; the helper gives the port back.
    session.reset();
}

// Polls once at once, so a device that is already plugged in is taken up without waiting a full
// PollMs.
void StationUnit::Start() {
    started = true;
    Poll();
    pollTimer->start();
}

void StationUnit::Stop() {
    // The phase is set before the session is stopped, so any Finished handler that runs afterwards
    // sees Stopped and returns without touching the phase.
    SetPhase(Phase::Stopped);
    reason.clear();
    session->Stop();
}

// Ignored while a job runs. Otherwise, forgetting handledNode makes the next Poll treat the
// present node as new, and a zero nextTryMs lifts the NoAnswer wait, so the device is connected
// right away; this also leaves Stopped.
void StationUnit::Again() {
    if (phase == Phase::Loading || phase == Phase::Verifying || phase == Phase::Connecting) {
        return;
    }
    handledNode = Node();
    nextTryMs = 0;
    SetPhase(Phase::Waiting);
    Poll();
}

// The port as Shown() gives it, followed by the resolved node when that differs: shown "A" with
// node "B" gives "A (B)".
QString StationUnit::PortText() const {
    const QString shown = FromLocal(port.Shown());
    if (shownDevice.isEmpty() || shownDevice == shown) {
        return shown;
    }
    return shown + QStringLiteral(" (") + shownDevice + u')';
}

// Both values exist only after a successful connect stored them, and Connect clears them first, so
// a device that has not answered yet gives false.
bool StationUnit::DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const {
    if (!recordDevice.info1 || !recordDevice.info2) {
        return false;
    }
    value1 = *recordDevice.info1;
    value2 = *recordDevice.info2;
    return true;
}

QString StationUnit::StateText() const {
    // Each text is a translated template with an English fallback; its placeholders are filled in
    // order from the values.
    const auto text = [this](const char* key, const char* english, const QStringList& values) {
        return TextTemplate::Fill(texts.TextOr(key, QString::fromUtf8(english)), values);
    };
    switch (phase) {
    case Phase::Waiting:
        return text(TextKeys::STN_WAITING, "Waiting for a device", {});
    case Phase::Connecting:
        // A device that keeps the port waiting: the seconds are counted.
        if (const qint64 waited = NowMs() - connectStartMs; waited >= SilentAfterMs) {
            return text(TextKeys::STN_SILENT, "Asking the device\u2026 no answer for %d s",
                        {QString::number(waited / 1000)});
        }
        return text(TextKeys::STN_CONNECTING, "Asking the device\u2026", {});
    case Phase::NoAnswer:
        // The reason follows a dash only when one is known; a failed mapping or a refused open
        // leaves one.
        return text(TextKeys::STN_NO_ANSWER, "No device answers", {}) +
               (reason.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + reason);
    case Phase::Loading:
        return text(TextKeys::STN_LOADING, "Loading file %d of %d: %s",
                    {QString::number(fileIndex), QString::number(fileCount), currentFile});
    case Phase::Verifying:
        return text(TextKeys::STN_VERIFYING, "Verifying %s", {currentFile});
    case Phase::Done:
        return text(TextKeys::STN_DONE, "Done: %d sent, %d already there",
                    {QString::number(sentCount), QString::number(unchangedCount)});
    case Phase::Failed:
        return text(TextKeys::STN_FAILED, "Failed: %s", {reason});
    case Phase::Stopped:
        return text(TextKeys::STN_STOPPED, "Stopped", {});
    }
    return QString();
}

QString StationUnit::LibraryText(int result) const {
    return ErrorTexts::Library(errors, result, session->Link().LastDeviceError());
}

// The packet counters live only through Loading and Verifying, so the progress bar is empty in
// every other phase.
void StationUnit::SetPhase(Phase next) {
    phase = next;
    if (next != Phase::Loading && next != Phase::Verifying) {
        packetsDone = 0;
        packetsTotal = 0;
    }
    emit Changed();
}

// An address port has no node: it is always present, with its text as the path. A numbered port
// uses the service's device path, a path port is resolved through links, and a USB serial takes
// the first node with that serial. The node counts as present only when stat succeeds; its device,
// inode, rdev and path then let Poll tell whether the same node is still there.
StationUnit::Node StationUnit::Look() {
    Node node;
    std::string device;
    switch (port.kind) {
    case PortSpec::Kind::Address:
        node.present = true;
        node.path = FromLocal(port.text);
        return node;
    case PortSpec::Kind::Number:
        node.path = PortService::DevicePathOf(static_cast<int>(port.number));
        device = Local(node.path);
        break;
    case PortSpec::Kind::Path: {
        char resolved[PATH_MAX];
        // A path that does not resolve leaves device empty, so the node counts as absent.
        if (::realpath(port.text.c_str(), resolved) != nullptr) {
            device = resolved;
        }
        break;
    }
    case PortSpec::Kind::UsbSerial: {
        const std::vector<std::string> nodes =
            trelm::portmap::UsbDetails().NodesWithSerial(port.text);
        if (!nodes.empty()) {
            device = nodes.front();
        }
        break;
    }
    }
    struct stat info {};
    if (!device.empty() && ::stat(device.c_str(), &info) == 0) {
        node.present = true;
        node.device = info.st_dev;
        node.inode = info.st_ino;
        node.special = info.st_rdev;
        node.path = FromLocal(device);
    }
    return node;
}

// A numbered port goes straight to the session. Any other kind goes through privateMap, after
// which the session is pointed at the map's folder and its fixed number. An address is mapped only
// while the map has no folder yet; a path or serial is mapped again on every Aim. When mapping
// fails, reason holds the error and false is returned.
bool StationUnit::Aim(const Node& node) {
    std::string error;
    switch (port.kind) {
    case PortSpec::Kind::Number:
        session->SetPort(static_cast<int>(port.number), settings.mode);
        break;
    case PortSpec::Kind::Address:
        if (privateMap.Folder().empty() && !privateMap.LeadToAddress(port.text, error)) {
            reason = FromLocal(error);
            return false;
        }
        break;
    case PortSpec::Kind::Path:
    case PortSpec::Kind::UsbSerial:
        // The entry follows the node (a replugged adapter may come back
        // under another name).
        if (!privateMap.LeadTo(Local(node.path), error)) {
            reason = FromLocal(error);
            return false;
        }
        break;
    }
    if (port.kind != PortSpec::Kind::Number) {
        session->SetPortsFolder(FromLocal(privateMap.Folder()));
        session->SetPort(static_cast<int>(trelm::portmap::PrivatePortMap::kNumber), settings.mode);
    }
    // The USB details are rebuilt on each Aim, so a swapped adapter never keeps the previous
    // adapter's serial; an address port shows no node.
    shownDevice = port.kind == PortSpec::Kind::Address ? QString() : node.path;
    recordDevice.path = Local(node.path);
    recordDevice.usb.reset();
    adapterSerial.clear();
    if (port.kind != PortSpec::Kind::Address) {
        // Looked up by the node's name; when no details are found, usb and adapterSerial stay
        // empty.
        if (const auto usb = trelm::portmap::UsbDetails().Of(NodeName(node.path))) {
            Record::UsbAdapter adapter;
            adapter.vendorId = usb->vendorId;
            adapter.productId = usb->productId;
            adapter.manufacturer = usb->manufacturer;
            adapter.product = usb->product;
            adapter.serial = usb->serial;
            recordDevice.usb = adapter;
            adapterSerial = FromLocal(usb->serial);
        }
    }
    return true;
}

void StationUnit::Poll() {
    if (phase == Phase::Connecting) {
        // The tile counts the seconds of a silent device.
        emit Changed();
    }
    // Nothing new starts before Start, after Stop, while a job runs, or while the session does not
    // allow another job.
    if (!started || phase == Phase::Stopped || phase == Phase::Connecting ||
        phase == Phase::Loading || phase == Phase::Verifying || !session->MayStart()) {
        return;
    }
    const Node node = Look();
    if (!node.present) {
        // The device (or its adapter) has gone: the next one that comes is
        // handled.
        handledNode = Node();
        if (phase != Phase::Waiting) {
            reason.clear();
            SetPhase(Phase::Waiting);
        }
        return;
    }
    // A Done or Failed device on the same node is not loaded again; instead it is asked every
    // PresenceMs whether it still answers.
    const bool handled = phase == Phase::Done || phase == Phase::Failed;
    if (handled && node.SameAs(handledNode)) {
        // The same node: the device is asked now and then whether it is
        // still there.
        if (NowMs() >= nextPresenceMs) {
            CheckPresence();
        }
        return;
    }
    // After no answer, the port waits out RetryMs: a failure at 10000 ms means no new try before
    // 13000 ms, which is about the third poll.
    if (phase == Phase::NoAnswer && NowMs() < nextTryMs) {
        return;
    }
    // A mapping that fails counts as no answer and is tried again after RetryMs.
    if (!Aim(node)) {
        SetPhase(Phase::NoAnswer);
        nextTryMs = NowMs() + RetryMs;
        return;
    }
    // Remembered before connecting, so that once this device is Done or Failed the same node is
    // skipped.
    handledNode = node;
    Connect();
}

void StationUnit::Connect() {
    // The device info is cleared, so DeviceInfo reports nothing until this device answers.
    connectStartMs = NowMs();
    SetPhase(Phase::Connecting);
    recordDevice.info1.reset();
    recordDevice.info2.reset();
    auto* job = new ConnectJob(*session, false);
    connect(job, &DeviceJob::Finished, this, [this, job](DeviceJob::Outcome outcome, int result) {
        // Stop may have come while the job ran; its result is dropped then.
        if (phase == Phase::Stopped) {
            return;
        }
        if (outcome == DeviceJob::Outcome::Done) {
            std::uint32_t value1 = 0;
            std::uint32_t value2 = 0;
            if (session->DeviceInfo(value1, value2)) {
                recordDevice.info1 = value1;
                recordDevice.info2 = value2;
            }
            // The listing the connect already fetched is reused for the comparison in Load.
            Load(job->QueryAnswer().listing);
            return;
        }
        // Nothing answered: asked again in a while.
        reason = job->OpenAnswer().call.Ok()
                     ? QString()
                     : TransferCheck::RefusalReason(result, QString(), QString(), texts,
                                                    [this](int code) { return LibraryText(code); });
        nextTryMs = NowMs() + RetryMs;
        SetPhase(Phase::NoAnswer);
    });
    session->Start(job);
}

void StationUnit::CheckPresence() {
    // The next check is scheduled before this job starts, so polls within the next PresenceMs
    // start no second one.
    nextPresenceMs = NowMs() + PresenceMs;
    auto* job = new ListDeviceJob(*session, false);
    connect(job, &DeviceJob::Finished, this, [this, job] {
        // A device that still answers leaves Done or Failed as it is.
        if (phase == Phase::Stopped || job->Listing().deviceAnswered) {
            return;
        }
        // The device stopped answering: it went away. The next one that
        // answers is handled.
        handledNode = Node();
        reason.clear();
        nextTryMs = NowMs() + RetryMs;
        SetPhase(Phase::NoAnswer);
    });
    session->Start(job);
}

void StationUnit::Load(const DeviceLink::Listing& listing) {
    const QByteArray folder = QFile::encodeName(settings.folder);
    std::vector<SyncPlan::LocalFile> local;
    std::string error;
    // A local folder that cannot be read, or a device that gave no listing, fails the device
    // without starting any job.
    if (!SyncPlan::ReadFolder(folder.toStdString(), local, error)) {
        EndDevice(false, FromLocal(error));
        return;
    }
    if (!listing.listed) {
        EndDevice(false, TransferCheck::RefusalReason(
                             static_cast<int>(listing.result), QString(), QString(), texts,
                             [this](int code) { return LibraryText(code); }));
        return;
    }
    std::vector<SyncPlan::DeviceFile> files;
    for (const TRELM_FILE_INFO& info : listing.records) {
        SyncPlan::DeviceFile file;
        // strnlen bounded by the array's size keeps the name inside FileName even when it has no
        // terminating zero.
        file.name.assign(info.FileName, strnlen(info.FileName, sizeof info.FileName));
        file.size = info.FileSize;
        file.modified = info.LastWriteTime;
        file.attr = info.Attr;
        files.push_back(std::move(file));
    }
    // The plan holds only what Compare finds different, plus deletions when deleteExtra is set;
    // the job runs it step by step.
    const std::vector<SyncPlan::Entry> plan = SyncPlan::Compare(local, files, settings.deleteExtra);
    auto* job = new LoadSetJob(*session, plan, settings.verify);
    loading = job;
    // All the counters are reset for each device; fileCount comes from the steps, so the text is
    // right before the first StepStarted arrives.
    sentCount = 0;
    unchangedCount = 0;
    recordFailed = false;
    fileIndex = 0;
    fileCount = static_cast<int>(job->Steps().size());
    connect(job, &LoadSetJob::StepStarted, this, [this](int index, int count, const QString& name) {
        // index is zero-based: index 1 of 5 shows "Loading file 2 of 5".
        fileIndex = index + 1;
        fileCount = count;
        currentFile = name;
        SetPhase(Phase::Loading);
    });
    connect(job, &LoadSetJob::Verifying, this, [this](int, const QString& name) {
        currentFile = name;
        SetPhase(Phase::Verifying);
    });
    connect(job, &LoadSetJob::StepEnded, this, [this, job](int index) {
        const LoadSetJob::Step& step = job->Steps().at(static_cast<std::size_t>(index));
        // Every ended step writes one record line; steps whose outcome is "unchanged" also count
        // toward the Done text.
        if (step.record.outcome == "unchanged") {
            ++unchangedCount;
        }
        WriteRecord(step.record);
    });
    connect(job, &DeviceJob::Finished, this,
            [this, job](DeviceJob::Outcome outcome) { OnLoadEnded(*job, outcome); });
    // Loading is shown as soon as the job is started, even before its first step.
    SetPhase(Phase::Loading);
    session->Start(job);
}

void StationUnit::OnLoadEnded(LoadSetJob& job, DeviceJob::Outcome outcome) {
    // SentCount is taken before the stop check. A stop or a cancel ends in Stopped without
    // counting the device or emitting DeviceEnded.
    sentCount = static_cast<std::uint32_t>(job.SentCount());
    if (phase == Phase::Stopped || outcome == DeviceJob::Outcome::Cancelled) {
        SetPhase(Phase::Stopped);
        return;
    }
    if (job.FailedCount() == 0) {
        // A device whose record is lost did not pass.
        EndDevice(!recordFailed, recordFailed ? recordError : QString());
        return;
    }
    // The first file that failed, and why, in plain words.
    for (const LoadSetJob::Step& step : job.Steps()) {
        if (!step.failed) {
            continue;
        }
        const QString name = QString::fromStdString(step.entry.name);
        QString why;
        // A read-back mismatch gets its own text. Any other result goes through RefusalReason,
        // which also gets the local path when the entry has a local file.
        if (step.record.result == LoadSetJob::VerifyMismatch) {
            why = TextTemplate::Fill(
                texts.TextOr(TextKeys::STN_VERIFY_FAILED,
                             QStringLiteral("%s is not on the device as it was sent")),
                {name});
        } else {
            why = TextTemplate::Fill(
                texts.TextOr(TextKeys::STN_FILE_FAILED, QStringLiteral("%s: %s")),
                {name, TransferCheck::RefusalReason(
                           static_cast<int>(step.record.result),
                           step.entry.local ? FromLocal(step.entry.local->path) : QString(), name,
                           texts, [this](int code) { return LibraryText(code); })});
        }
        EndDevice(false, why);
        return;
    }
}

// With no sink, nothing is written. Only the first write error is kept, and recordFailed then
// makes OnLoadEnded fail the device.
void StationUnit::WriteRecord(const Record::Entry& entry) {
    if (!record) {
        return;
    }
    std::string error;
    if (!record(Record::Line(recordDevice, entry), error) && !recordFailed) {
        recordFailed = true;
        recordError = FromLocal(error);
    }
}

// Counts the device, puts its first presence check PresenceMs ahead, and emits DeviceEnded after
// the phase is set, so listeners see Done or Failed.
void StationUnit::EndDevice(bool ok, const QString& why) {
    reason = why;
    if (ok) {
        ++passed;
    } else {
        ++failedCount;
    }
    nextPresenceMs = NowMs() + PresenceMs;
    SetPhase(ok ? Phase::Done : Phase::Failed);
    emit DeviceEnded(ok);
    // A device that went away during the load is waited for again.
    if (session->IsReleased()) {
        handledNode = Node();
    }
}
