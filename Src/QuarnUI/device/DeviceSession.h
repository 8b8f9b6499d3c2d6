#pragma once

#include "DeviceJob.h"
#include "DeviceLink.h"
#include "JobHost.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

class QTimer;
class WorkerCalls;

// The program's connection to the device, without any window: it owns the
// device link, knows the state of the connection and is the one place that
// decides whether device work may start.
//
// States: not connected (nothing opened yet, or the open failed),
// connecting, connected on COM n (the port is open; whether the device
// answers is the device list's business), lost (the line went away: a
// hang-up or the device node gone) and stopped (the user stopped a request
// the device did not answer). Lost and stopped release the port; the next
// device work opens the stored port again first, so F5, a copy or the
// options' OK bring a replugged device back. While lost, the device node is
// looked at every second, and when a node is there again the session says so
// (PortReturned) for the window to reconnect by itself.
//
// Work is a DeviceJob: Start runs it at once when nothing else runs and
// refuses it otherwise; RunWhenIdle holds an action back until the running
// work has ended. Stop ends whatever waits for the device. Every device
// action of the program (the connection, listings, copies, deletes, the
// statistics, port probes) is a job started here.
//
// Any number of sessions can work side by side, each on its own port with
// its own link thread. The library keeps one session per process, so one
// session of the program calls it in this process (the main window's); the
// others are served by a helper process each (see WorkerCalls).
class DeviceSession : public QObject, public JobHost {
    Q_OBJECT

public:
    enum class State { NotConnected, Connecting, Connected, Lost, Stopped };
    // Where the session's library calls run.
    enum class Calls { InThisProcess, InOwnProcess };

    explicit DeviceSession(QObject* parent = nullptr);
    explicit DeviceSession(Calls calls, QObject* parent = nullptr);
    ~DeviceSession() override;

    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    DeviceLink& Link() const override { return *link; }
    Calls WhereCallsRun() const { return calls; }
    // The helper process of a session whose calls run in their own process,
    // while it runs; 0 otherwise.
    qint64 HelperProcess() const;

    // ---- Connection -----------------------------------------------------
    // The port (0: search all ports) and the line settings of every open.
    void SetPort(int port, const QByteArray& mode);
    // The port map the port number is looked up in, when it is not the one
    // in force: a folder made for this session (a session whose calls run
    // in their own process only; see WorkerCalls). Set before the first
    // request.
    void SetPortsFolder(const QString& folder);
    QString PortsFolder() const { return portsFolder; }
    int ConfiguredPort() const { return configuredPort; }
    // The port in use: the configured one, or the one a search found.
    int Port() const { return foundPort > 0 ? foundPort : configuredPort; }
    QByteArray Mode() const { return mode; }
    State GetState() const { return state; }
    bool IsConnected() const { return state == State::Connected; }
    // The port was closed because the line was lost or a request stopped;
    // the next device work opens it again.
    bool IsReleased() const { return state == State::Lost || state == State::Stopped; }
    // The device node of the port as it was when the port was opened (links
    // resolved); empty before.
    QString OpenedDevicePath() const { return opened.path; }
    // A connection (opening the port and the start-up query) is asked for:
    // it counts as under way until the connection job has ended, also while
    // it waits for the work before it.
    void NoteConnectionWanted() { connectionWanted = true; }
    bool IsConnecting() const { return connectionWanted || state == State::Connecting; }
    // The jobs that open the port tell the session how it went.
    void NoteOpening();
    void NoteOpened(const DeviceLink::OpenResult& open);
    // Whether the device answered its last query or listing on the open
    // port, with its two information values; told by the jobs that ask.
    bool DeviceAnswers() const { return state == State::Connected && deviceAnswered; }
    bool DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const;
    void NoteAnswer(const DeviceLink::Listing& listing);

    // ---- Work -----------------------------------------------------------
    // Nothing runs, no request waits and nothing is held back.
    bool MayStart() const;
    bool IsBusy() const { return !MayStart(); }
    // Runs `job` now and takes it over (it is deleted once it has ended),
    // first opening the stored port again when the line was lost or
    // stopped. When other work runs the job is deleted at once (it ends as
    // cancelled) and the answer is false.
    bool Start(DeviceJob* job);
    DeviceJob* CurrentJob() const { return current; }
    // Runs `action` now when nothing runs, otherwise once the running work
    // has ended, in the order they were held back.
    void RunWhenIdle(std::function<void()> action);
    // Ends the wait for the device: the running job is cancelled, the call
    // it waits for is ended, and then the port is released (state stopped)
    // for a clean reconnect.
    void Stop();
    // A job was cancelled by the user: a call the device keeps waiting is
    // stopped as Stop does, at once when the device has not answered for a
    // while, otherwise when the cancel has not ended the job soon.
    void JobCancelled(DeviceJob& job) override;
    void JobEnded(DeviceJob& job) override;
    // How long the oldest unanswered request has waited; -1 when none.
    qint64 WaitedMs() const { return link->WaitedMs(); }

    // A wait counts as the device not answering from this long on.
    static constexpr int SilentAfterMs = 500;
    // How often the device node is looked at while the line is lost.
    static constexpr int PollIntervalMs = 1000;

signals:
    void StateChanged(DeviceSession::State state);
    // Work started or ended, or a request began or stopped waiting.
    void BusyChanged(bool busy);
    // Nothing runs and nothing is held back any more.
    void Idle();
    // The line was lost and a device node is at the port again.
    void PortReturned();

private:
    // Which device node a path leads to.
    struct Node {
        QString path;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        dev_t special = 0;
        bool SameAs(const Node& other) const;
    };
    Node NodeOf(int port) const;

    void SetState(State next);
    void OnCallEnded(TRELM_Result result);
    void OnLinkBusyChanged(bool busy);
    void RunHeldBack();
    void FinishStop();
    void ReleasePort(State next);
    void Poll();
    void Reopen(DeviceJob* job);

    Calls calls = Calls::InThisProcess;
    // The helper process's calls, when they run there (owned by the link).
    WorkerCalls* worker = nullptr;
    std::unique_ptr<DeviceLink> link;
    State state = State::NotConnected;
    QString portsFolder;
    bool deviceAnswered = false;
    bool connectionWanted = false;
    std::uint32_t infoValue1 = 0;
    std::uint32_t infoValue2 = 0;
    int configuredPort = 0;
    int foundPort = 0;
    QByteArray mode;
    Node opened;
    Node lostNode;
    bool nodeWasGone = false;
    QPointer<DeviceJob> current;
    QList<std::function<void()>> heldBack;
    bool stopping = false;
    // SetPort was called: there is a port to open again.
    bool portKnown = false;
    // The open under way is a reopen after the line was lost.
    bool reopeningLost = false;
    QTimer* pollTimer = nullptr;
    QTimer* cancelTimer = nullptr;
};
