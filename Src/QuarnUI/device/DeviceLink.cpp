/*
 * Runs every library call on one worker thread in the order it was submitted, and brings each
 * answer back to this object's thread through a second queued call. Submit keeps the counters the
 * rest depends on. inFlight and operationDepth make up IsBusy, and NoteBusy turns its flips into
 * BusyChanged. submitted and answered number the requests, so Stop can end exactly those sent
 * before it. sentAt holds one send time per unanswered request for WaitedMs. A copy is cancelled
 * through an atomic flag that the progress callback reads on the worker thread.
 */
#include "DeviceLink.h"

#include "DebugLog.h"
#include "LibraryCalls.h"
#include "PortService.h"

#include <QThread>
#include <QTimer>

DeviceLink::DeviceLink(QObject* parent) : DeviceLink(std::make_unique<LibraryCalls>(), parent) {}

DeviceLink::DeviceLink(std::unique_ptr<LinkCalls> calls, QObject* parent)
    : QObject(parent), calls(std::move(calls)) {
    clock.start();
    // The thread and the worker have no QObject parent: the worker lives on the link's thread, and
    // the destructor deletes both only after that thread has ended.
    thread = new QThread;
    thread->setObjectName(QStringLiteral("device link"));
    worker = new QObject;
    worker->moveToThread(thread);
    thread->start();
    // A copy that reports progress is not waiting for the device: each
    // packet answered starts the wait again.
    connect(this, &DeviceLink::Progress, this, [this] {
        if (!sentAt.isEmpty()) {
            sentAt.first() = clock.elapsed();
        }
    });
    // A call that is stopped may start a moment after the stop was asked
    // for (the library drops a cancel while no call runs): it is asked again
    // until the request has been answered.
    stopTimer = new QTimer(this);
    stopTimer->setInterval(StopRepeatMs);
    connect(stopTimer, &QTimer::timeout, this, &DeviceLink::EndBlockedCall);
}

DeviceLink::~DeviceLink() {
    // A copy under way stops at its next packet (the device still gets its
    // store command); requests not started yet are dropped.
    RequestCancel();
    thread->quit();
    // First waits up to ShutdownGraceMs. If the thread is still running, calls->Abandon is tried,
    // and if it succeeds a second grace period follows, so up to 1200 ms in all. Only when both
    // fail does busyExit run, and after that the wait has no limit.
    if (!thread->wait(ShutdownGraceMs) && !(calls->Abandon() && thread->wait(ShutdownGraceMs))) {
        quarnDebug("The device link is still waiting for the device\n");
        if (busyExit) {
            busyExit();
        }
        thread->wait();
    }
    // By now the thread has ended on every path, so no queued call can still run on the worker.
    delete worker;
    delete thread;
}

template <typename Result>
void DeviceLink::Submit(QObject* context, std::function<Result()> work,
                        std::function<void(const Result&)> done) {
    // wasBusy is read before the counters change so that NoteBusy can compare. BusyChanged(true)
    // fires only for a request sent while the link was idle.
    const bool wasBusy = IsBusy();
    ++inFlight;
    ++submitted;
    sentAt.append(clock.elapsed());
    NoteBusy(wasBusy);
    // hasReceiver tells a request made without a context, whose answer is always delivered, from
    // one whose context has since been deleted, whose answer is dropped.
    const QPointer<QObject> receiver(context);
    const bool hasReceiver = context != nullptr;
    QMetaObject::invokeMethod(
        worker,
        [this, work = std::move(work), done = std::move(done), receiver, hasReceiver] {
            Result result = work();
            // The result is moved into the answering lambda, so it crosses to this object's thread
            // by value.
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result), done, receiver, hasReceiver] {
                    const bool wasBusy = IsBusy();
                    --inFlight;
                    ++answered;
                    // Example: Stop with submitted 5 sets stopUntil to 5. Answers 3 and 4 keep the
                    // repeating cancel going, and answer 5 stops it.
                    if (answered >= stopUntil) {
                        stopTimer->stop();
                    }
                    // The front entry is removed because answers come back in sending order from
                    // the single worker thread.
                    if (!sentAt.isEmpty()) {
                        sentAt.removeFirst();
                    }
                    // The link is idle before the answer is read (which may
                    // open a dialog, or send the next request).
                    NoteBusy(wasBusy);
                    if (!hasReceiver || receiver) {
                        done(result);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DeviceLink::Answered(const CallResult& call) {
    // Only a failed call overwrites the kept values, so a later success leaves the last failure
    // readable.
    if (!call.Ok()) {
        lastDeviceError = call.deviceError;
        lastLinkStatus = call.linkStatus;
    }
    emit CallEnded(call.result);
}

void DeviceLink::Stop() {
    RequestCancel();
    // With nothing sent there is no call to end. The cancel flag stays set until ClearCancel.
    if (inFlight == 0) {
        return;
    }
    // Aims at every request sent so far. The first CancelPendingCall is made now, rather than at
    // the first timer tick.
    stopUntil = submitted;
    EndBlockedCall();
    stopTimer->start();
}

void DeviceLink::EndBlockedCall() {
    if (answered >= stopUntil) {
        stopTimer->stop();
        return;
    }
    // Ends the call the library is in (a blocked read or write returns at
    // once); a cancel that came just before the call began is lost, so the
    // timer asks again until the request has been answered.
    calls->CancelPendingCall();
}

void DeviceLink::NoteBusy(bool wasBusy) {
    const bool busy = IsBusy();
    if (busy != wasBusy) {
        emit BusyChanged(busy);
    }
}

bool DeviceLink::BeginOperation() {
    // A second Begin is refused, so operationDepth is only ever 0 or 1.
    if (operationDepth > 0) {
        return false;
    }
    const bool wasBusy = IsBusy();
    ++operationDepth;
    NoteBusy(wasBusy);
    return true;
}

void DeviceLink::EndOperation() {
    // An End without a Begin is ignored, so the depth never drops below zero.
    if (operationDepth == 0) {
        return;
    }
    const bool wasBusy = IsBusy();
    --operationDepth;
    NoteBusy(wasBusy);
}

qint64 DeviceLink::WaitedMs() const {
    if (sentAt.isEmpty()) {
        return -1;
    }
    return clock.elapsed() - sentAt.first();
}

// ---- Calls on the link's thread -------------------------------------------

DeviceLink::CallResult DeviceLink::ListingCall(const Listing& listing) {
    // Carries the listing's result and error values over, so Answered handles a listing like any
    // other call.
    CallResult call;
    call.result = listing.result;
    call.deviceError = listing.deviceError;
    call.linkStatus = listing.linkStatus;
    return call;
}

bool DeviceLink::CopyProgress(int total, int done) {
    emit Progress(total, done);
    // The false answer is what stops the copy. The flag is atomic because RequestCancel runs on
    // other threads while this runs on the link's thread.
    return !cancelRequested.load();
}

// ---- Requests --------------------------------------------------------------

void DeviceLink::Open(std::uint32_t port, const QByteArray& mode, QObject* context,
                      std::function<void(const OpenResult&)> done) {
    Submit<OpenResult>(
        context, [this, port, mode] { return calls->Open(port, mode); },
        [this, done = std::move(done)](const OpenResult& open) {
            Answered(open.call);
            done(open);
        });
}

void DeviceLink::Query(bool extended, QObject* context,
                       std::function<void(const QueryResult&)> done) {
    Submit<QueryResult>(
        context,
        [this, extended] {
            quarnDebug("Entered InitThread\n");
            QueryResult query;
            query.listing = calls->ReadListing(extended);
            // infoResult is TRELM_OK when the device answered, and otherwise the listing's own
            // result.
            query.infoResult =
                query.listing.deviceAnswered ? TRELM_Result{TRELM_OK} : query.listing.result;
            if (!query.listing.deviceAnswered) {
                quarnDebug("No device info found\n");
            }
            return query;
        },
        [this, done = std::move(done)](const QueryResult& query) {
            Answered(ListingCall(query.listing));
            done(query);
        });
}

void DeviceLink::ReadListing(bool extended, QObject* context,
                             std::function<void(const Listing&)> done) {
    Submit<Listing>(
        context, [this, extended] { return calls->ReadListing(extended); },
        [this, done = std::move(done)](const Listing& listing) {
            Answered(ListingCall(listing));
            done(listing);
        });
}

void DeviceLink::FileExists(const QByteArray& deviceName, QObject* context,
                            std::function<void(const ExistsResult&)> done) {
    Submit<ExistsResult>(
        context, [this, deviceName] { return calls->FileExists(deviceName); },
        [this, done = std::move(done)](const ExistsResult& exists) {
            Answered(exists.call);
            done(exists);
        });
}

void DeviceLink::DeleteFile(const QByteArray& deviceName, bool readOnly, QObject* context,
                            std::function<void(const CallResult&)> done) {
    Submit<CallResult>(
        context, [this, deviceName, readOnly] { return calls->DeleteFile(deviceName, readOnly); },
        [this, done = std::move(done)](const CallResult& call) {
            Answered(call);
            done(call);
        });
}

void DeviceLink::CopyToDevice(const QByteArray& localPath, std::uint32_t attributes,
                              QObject* context, std::function<void(const CallResult&)> done) {
    Submit<CallResult>(
        context,
        [this, localPath, attributes] {
            return calls->CopyToDevice(localPath, attributes, [this](int total, int done) {
                return CopyProgress(total, done);
            });
        },
        [this, done = std::move(done)](const CallResult& call) {
            Answered(call);
            done(call);
        });
}

void DeviceLink::CopyFromDevice(const QByteArray& deviceName, const QByteArray& localPath,
                                QObject* context, std::function<void(const CallResult&)> done) {
    Submit<CallResult>(
        context,
        [this, deviceName, localPath] {
            return calls->CopyFromDevice(deviceName, localPath, [this](int total, int done) {
                return CopyProgress(total, done);
            });
        },
        [this, done = std::move(done)](const CallResult& call) {
            Answered(call);
            done(call);
        });
}

void DeviceLink::Release(QObject* context, std::function<void()> done) {
    Submit<CallResult>(
        context,
        [this] {
            calls->Release();
            return CallResult{};
        },
        [done = std::move(done)](const CallResult&) { done(); });
}

void DeviceLink::GetStatistics(QObject* context,
                               std::function<void(const StatisticsResult&)> done) {
    Submit<StatisticsResult>(
        context, [this] { return calls->GetStatistics(); },
        [this, done = std::move(done)](const StatisticsResult& statistics) {
            Answered(statistics.call);
            done(statistics);
        });
}

void DeviceLink::ProbePorts(const QStringList& devicePaths, QObject* context,
                            std::function<void(const QList<bool>&)> done) {
    // No Answered here either: a probe reports nothing through CallEnded.
    Submit<QList<bool>>(
        context,
        [devicePaths] {
            QList<bool> present;
            present.reserve(devicePaths.size());
            for (const QString& path : devicePaths) {
                present.append(PortService::ProbePort(path));
            }
            return present;
        },
        std::move(done));
}
