#pragma once

#include "LinkCalls.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <sys/types.h>

// The library calls of a link, made by a helper process of the link's own
// (the program quarnui-link, see LinkWorker), so that each session of the
// program has a library session, a port and a lock of its own and works
// side by side with the others. The helper is started at the first call and
// again after it has gone; it ends when the link closes its end, and gives
// the port back (its settings restored, its lock removed) on the way out.
//
// The calls run on the link's thread; CancelPendingCall may come from any
// thread: it signals the helper, which ends the library call in progress.
// A helper that cannot be started or that ends in the middle of a call
// fails that call: with TRELM_ERROR_COMPORT_NOT_OPENED, since the port it
// held is closed with it. The next call starts a new helper, which opens the
// port again as it was opened last before it makes the call.
class WorkerCalls : public LinkCalls {
public:
    WorkerCalls();
    // Closes the link's end; the helper gives its port back and ends. Never
    // waits for it.
    ~WorkerCalls() override;

    WorkerCalls(const WorkerCalls&) = delete;
    WorkerCalls& operator=(const WorkerCalls&) = delete;

    // The port map of the helper (its TRELM_PORTS); empty: the one in force.
    // Taken at the helper's next start.
    void SetPortsFolder(const QString& folder);

    // The helper program: QUARN_LINK_WORKER when set, else quarnui-link
    // beside the running program or in its installed place; empty when
    // none is there.
    static QString ProgramPath();

    OpenResult Open(std::uint32_t port, const QByteArray& mode) override;
    Listing ReadListing(bool extended) override;
    ExistsResult FileExists(const QByteArray& deviceName) override;
    CallResult DeleteFile(const QByteArray& deviceName, bool readOnly) override;
    CallResult CopyToDevice(const QByteArray& localPath, std::uint32_t attributes,
                            const Progress& progress) override;
    CallResult CopyFromDevice(const QByteArray& deviceName, const QByteArray& localPath,
                              const Progress& progress) override;
    StatisticsResult GetStatistics() override;
    void Release() override;
    void CancelPendingCall() override;
    // Ends the helper's call and its wait for requests; the helper gives its
    // port back and ends.
    bool Abandon() override;

    // The helper's process number while it runs; 0 otherwise.
    pid_t HelperPid() const { return pid.load(); }

private:
    // Starts the helper unless it runs. False when it cannot be started.
    bool EnsureStarted();
    // Sends `request` and reads messages until its answer, answering the
    // progress messages of a copy on the way. nullopt when the helper has
    // gone or answered nonsense (it is then stopped).
    std::optional<QByteArray> Exchange(const QByteArray& request, const Progress* progress);
    // Lets the helper go: closes the link's end and reaps it without
    // waiting.
    void Drop();
    // After the helper has gone (or said what it must not): closes the
    // link's end and reaps it now, killing it if it does not end at once,
    // so that no lock of it seems to be held by a process that still
    // exists when the next helper opens the port.
    void Bury();
    // The answer of a call that could not be made.
    static CallResult Failed();
    template <typename Answer> Answer Call(const QByteArray& request, const Progress* progress);
    // A new helper opens the port the last one had open; false (with the
    // open's answer) when that fails.
    bool Reopen(CallResult& failure);

    std::mutex configMutex;
    QString portsFolder;
    int fd = -1;
    // The last successful Open, for a helper started after it; and whether
    // the running helper has that port open.
    bool portWanted = false;
    std::uint32_t openPort = 0;
    QByteArray openMode;
    bool helperHasPort = false;
    std::atomic<pid_t> pid{0};
    std::atomic<int> socketFd{-1};
};
