/*
 * Runs device jobs one at a time over a DeviceLink and keeps the connection state that windows
 * watch. Start admits a job only when nothing runs, waits or is held back. It opens a link
 * operation, reopens a closed port first, and JobEnded ends the operation. After a line failure,
 * the port's file node is compared with the one taken at open: a changed or vanished node releases
 * the port as Lost, and a poll timer watches for its return. A cancel the device does not answer
 * leads to Stop, which ends the blocked call and releases the port as Stopped.
 */
#include "DeviceSession.h"

#include "DebugLog.h"
#include "DeviceJob.h"
#include "PortService.h"
#include "WorkerCalls.h"

#include <QTimer>

#include <sys/stat.h>

namespace {

// Results after which the line itself may be gone.
bool IsLineFailure(TRELM_Result result) {
    switch (result) {
    case TRELM_ERROR_COMPORT_NOT_OPENED:
    case TRELM_ERROR_COMM_FAILED:
    case 7: // the second code of a failed exchange
    case TRELM_ERROR_UNEXPECTED_DATA:
    case TRELM_ERROR_COMM_FAILED_TIMEOUT:
    case TRELM_ERROR_COMM_FAILED_CHKSUM:
        return true;
    default:
        return false;
    }
}

} // namespace

// A node removed and made again under the same path counts as different when its device or inode
// number changed.
bool DeviceSession::Node::SameAs(const Node& other) const {
    return exists == other.exists && path == other.path && device == other.device &&
           inode == other.inode && special == other.special;
}

DeviceSession::Node DeviceSession::NodeOf(int port) const {
    Node node;
    node.path = PortService::DevicePathOf(port, portsFolder);
    struct stat info {};
    // An empty path or a failed stat leaves exists false and the numbers zero.
    if (!node.path.isEmpty() && ::stat(node.path.toLocal8Bit().constData(), &info) == 0) {
        node.exists = true;
        node.device = info.st_dev;
        node.inode = info.st_ino;
        node.special = info.st_rdev;
    }
    return node;
}

DeviceSession::DeviceSession(QObject* parent) : DeviceSession(Calls::InThisProcess, parent) {}

DeviceSession::DeviceSession(Calls where, QObject* parent) : QObject(parent), calls(where) {
    // worker keeps a raw pointer to the WorkerCalls that the link owns, used for the ports folder
    // and the helper's process id.
    if (where == Calls::InOwnProcess) {
        auto own = std::make_unique<WorkerCalls>();
        worker = own.get();
        link = std::make_unique<DeviceLink>(std::move(own));
    } else {
        link = std::make_unique<DeviceLink>();
    }
    connect(link.get(), &DeviceLink::CallEnded, this, &DeviceSession::OnCallEnded);
    connect(link.get(), &DeviceLink::BusyChanged, this, &DeviceSession::OnLinkBusyChanged);
    // A copy's progress belongs to the job that runs.
    connect(link.get(), &DeviceLink::Progress, this, [this](int total, int done) {
        if (current != nullptr) {
            emit current->Progress(total, done);
        }
    });
    pollTimer = new QTimer(this);
    pollTimer->setInterval(PollIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &DeviceSession::Poll);
    // A cancel that has not ended the job by now waits for a device that
    // does not answer.
    cancelTimer = new QTimer(this);
    cancelTimer->setSingleShot(true);
    cancelTimer->setInterval(SilentAfterMs);
    connect(cancelTimer, &QTimer::timeout, this, [this] {
        // The job may have ended or been replaced since the timer started. JobEnded also stops
        // this timer.
        if (current != nullptr && current->IsCancelled() && !current->IsFinished()) {
            Stop();
        }
    });
}

DeviceSession::~DeviceSession() {
    // The windows that would hear how the running job ended are going: it is
    // dropped without telling them.
    const QList<DeviceJob*> jobs = findChildren<DeviceJob*>(Qt::FindDirectChildrenOnly);
    for (DeviceJob* job : jobs) {
        job->blockSignals(true);
    }
    // With current null, the JobEnded that each deleted job sends only clears connectionWanted for
    // a connection job and returns, so no operation is ended during teardown.
    current = nullptr;
    heldBack.clear();
    // The jobs go now, while the session they report their end to is still
    // whole; QObject's own clean-up would delete them after this class has
    // already been taken apart.
    qDeleteAll(jobs);
    // A copy under way stops at its next packet; the link waits briefly for
    // a call still running (see DeviceLink).
    link->RequestCancel();
}

void DeviceSession::SetPort(int port, const QByteArray& lineMode) {
    configuredPort = port;
    // A new setting forgets the port found by the last open. portKnown later makes a NotConnected
    // session reopen before a job.
    foundPort = 0;
    mode = lineMode;
    portKnown = true;
}

void DeviceSession::SetPortsFolder(const QString& folder) {
    portsFolder = folder;
    if (worker != nullptr) {
        worker->SetPortsFolder(folder);
    }
}

qint64 DeviceSession::HelperProcess() const {
    return worker != nullptr ? static_cast<qint64>(worker->HelperPid()) : 0;
}

bool DeviceSession::DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const {
    value1 = infoValue1;
    value2 = infoValue2;
    return DeviceAnswers();
}

void DeviceSession::NoteAnswer(const DeviceLink::Listing& listing) {
    deviceAnswered = listing.deviceAnswered;
    // On no answer the previous values stay, but deviceAnswered becomes false.
    if (listing.deviceAnswered) {
        infoValue1 = listing.infoValue1;
        infoValue2 = listing.infoValue2;
    }
}

void DeviceSession::SetState(State next) {
    // Every state but Lost stops polling, even when the state is unchanged. ReleasePort and
    // NoteOpened restart the timer after setting Lost.
    if (next != State::Lost) {
        pollTimer->stop();
    }
    if (state == next) {
        return;
    }
    state = next;
    emit StateChanged(state);
}

void DeviceSession::NoteOpening() {
    deviceAnswered = false;
    SetState(State::Connecting);
}

void DeviceSession::NoteOpened(const DeviceLink::OpenResult& open) {
    if (open.call.Ok()) {
        // The found port is kept only when configuredPort is 0 and the open reported one. The node
        // is then taken through Port() for OnCallEnded to compare against.
        if (configuredPort == 0 && open.foundPortKnown) {
            foundPort = static_cast<int>(open.foundPort);
        }
        opened = NodeOf(Port());
        SetState(State::Connected);
        return;
    }
    // Reopen sets reopeningLost only when the session was Lost. A failed open from any other state
    // ends in NotConnected.
    if (reopeningLost) {
        // The port is still not usable: the session waits for the node to
        // change again.
        lostNode = NodeOf(Port());
        nodeWasGone = !lostNode.exists;
        SetState(State::Lost);
        pollTimer->start();
        return;
    }
    SetState(State::NotConnected);
}

bool DeviceSession::MayStart() const {
    return current == nullptr && !link->IsBusy() && heldBack.isEmpty();
}

bool DeviceSession::Start(DeviceJob* job) {
    if (!MayStart()) {
        // It ends as cancelled, told while it is whole, and goes.
        job->Abandon();
        delete job;
        return false;
    }
    current = job;
    job->setParent(this);
    link->ClearCancel();
    // MayStart saw the link idle, so this succeeds. The operation keeps IsBusy true between the
    // job's requests until JobEnded.
    link->BeginOperation();
    // Example: NotConnected with no port set begins the job directly, while Lost or Stopped always
    // reopen. Jobs that do not need the port, such as the connection, begin directly.
    const bool closed = state == State::Lost || state == State::Stopped ||
                        (state == State::NotConnected && portKnown);
    if (closed && job->NeedsOpenPort()) {
        Reopen(job);
    } else {
        job->Begin();
    }
    return true;
}

void DeviceSession::Reopen(DeviceJob* job) {
    reopeningLost = state == State::Lost;
    NoteOpening();
    // The job may be gone by the time the open answers; the answer then only updates the state.
    const QPointer<DeviceJob> guarded(job);
    link->Open(static_cast<uint32_t>(Port()), mode, this,
               [this, guarded](const DeviceLink::OpenResult& open) {
                   NoteOpened(open);
                   // Cleared after NoteOpened has used it, so a later failed open outside Reopen
                   // ends in NotConnected.
                   reopeningLost = false;
                   if (guarded.isNull()) {
                       return;
                   }
                   if (open.call.Ok()) {
                       guarded->Begin();
                   } else {
                       guarded->FailBeforeBegin(static_cast<int>(open.call.result));
                   }
               });
}

void DeviceSession::JobEnded(DeviceJob& ended) {
    if (ended.IsConnection()) {
        connectionWanted = false;
    }
    // A job refused by Start was never current and changes nothing beyond connectionWanted.
    if (&ended != current) {
        return;
    }
    DeviceJob* job = current;
    current = nullptr;
    cancelTimer->stop();
    // Not deleted at once, because JobEnded is called from inside the job's Finish, which emits
    // Finished after this returns.
    job->deleteLater();
    // When no request remains the stop completes here. Otherwise OnLinkBusyChanged completes it
    // when the link goes idle.
    if (stopping && link->RequestsInFlight() == 0) {
        FinishStop();
    }
    // Ended last, so the link's BusyChanged, and the held-back run it queues, see current already
    // cleared.
    link->EndOperation();
}

void DeviceSession::RunWhenIdle(std::function<void()> action) {
    if (MayStart()) {
        action();
        return;
    }
    heldBack.append(std::move(action));
}

void DeviceSession::OnLinkBusyChanged(bool busy) {
    if (!busy) {
        if (stopping && current == nullptr) {
            FinishStop();
        }
        // What was held back runs from the event loop, one after the other:
        // one that starts device work holds back the rest.
        QMetaObject::invokeMethod(this, &DeviceSession::RunHeldBack, Qt::QueuedConnection);
    }
    emit BusyChanged(IsBusy());
}

void DeviceSession::RunHeldBack() {
    // Checked again each time: an action that starts a job makes current non-null and leaves the
    // rest for the next idle.
    while (!heldBack.isEmpty() && current == nullptr && !link->IsBusy()) {
        const std::function<void()> action = heldBack.takeFirst();
        action();
    }
    if (MayStart()) {
        emit Idle();
    }
}

void DeviceSession::Stop() {
    // Nothing to stop without a job or a waiting request. A second Stop during a stop is ignored.
    if (stopping || (current == nullptr && link->RequestsInFlight() == 0)) {
        return;
    }
    stopping = true;
    quarnDebug("Stopping the request the device does not answer\n");
    // JobCancelled returns at once here, because stopping is already set.
    if (current != nullptr && !current->IsCancelled()) {
        current->Cancel();
    }
    link->Stop();
}

void DeviceSession::JobCancelled(DeviceJob& job) {
    if (&job != current || stopping) {
        return;
    }
    // Example: if the oldest request has waited SilentAfterMs or longer, the stop comes now;
    // otherwise cancelTimer allows SilentAfterMs more.
    if (link->WaitedMs() >= SilentAfterMs) {
        Stop();
    } else {
        cancelTimer->start();
    }
}

void DeviceSession::FinishStop() {
    stopping = false;
    // A Lost or NotConnected session keeps its state.
    if (state == State::Connected || state == State::Connecting) {
        ReleasePort(State::Stopped);
    }
}

void DeviceSession::OnCallEnded(TRELM_Result result) {
    if (state != State::Connected || !IsLineFailure(result)) {
        return;
    }
    const Node now = NodeOf(Port());
    // The same node means the device failed to answer but the line is still there, so the port is
    // kept.
    if (now.SameAs(opened)) {
        return;
    }
    quarnDebug("The line to the device is gone\n");
    // Poll compares with the node as it was opened, not the node seen now.
    lostNode = opened;
    nodeWasGone = !now.exists;
    ReleasePort(State::Lost);
}

void DeviceSession::ReleasePort(State next) {
    deviceAnswered = false;
    SetState(next);
    link->Release(this, [] {});
    if (next == State::Lost) {
        pollTimer->start();
    }
}

void DeviceSession::Poll() {
    if (state != State::Lost) {
        pollTimer->stop();
        return;
    }
    const Node now = NodeOf(Port());
    if (!now.exists) {
        // Once the node has vanished, any node that appears later counts as the port returning,
        // even one identical to lostNode.
        nodeWasGone = true;
        return;
    }
    // Example: a node unchanged and never gone keeps the polling going. One that vanished and came
    // back, or whose inode changed, emits PortReturned once and stops it.
    if (nodeWasGone || !now.SameAs(lostNode)) {
        pollTimer->stop();
        emit PortReturned();
    }
}
