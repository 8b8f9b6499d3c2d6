/*
 * Runs the device library's blocking calls one at a time on a thread of its own and hands each
 * answer back on the link's thread. Submit counts the requests sent and answered, keeps the send
 * time of each one still waiting (for WaitedMs), emits BusyChanged when the busy state changes,
 * and drops an answer whose context object is gone. The static copying pointer lets the library's
 * plain progress callback reach the link during a copy and turn its cancel request into a stop.
 * Stop and EndBlockedCall end a call the device keeps waiting.
 */
#include "DeviceLink.h"

#include "ComPortSelector.h"
#include "DebugLog.h"

#include <QThread>
#include <QTimer>

#include <cstring>

// Holds a link only while a copy call runs on the link's thread; otherwise null, so a progress
// report outside a copy goes nowhere.
std::atomic<DeviceLink*> DeviceLink::copying{nullptr};

namespace {

// An empty record ready for the next listing call.
TRELM_FILE_INFO EmptyRecord() {
    TRELM_FILE_INFO record;
    std::memset(&record, 0, sizeof(record));
    // Set after the zeroing, which would otherwise clear it.
    record.StructSize = TRELM_FILE_INFO_SIZE;
    return record;
}

} // namespace

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {
    clock.start();
    // Neither object has a parent: the destructor deletes both once the thread has stopped. The
    // worker lives on that thread, so every request queued to it runs there, one after the other,
    // in the order it was submitted.
    thread = new QThread;
    thread->setObjectName(QStringLiteral("device link"));
    worker = new QObject;
    worker->moveToThread(thread);
    thread->start();
    // A copy that reports progress is not waiting for the device: each
    // packet answered starts the wait again.
    connect(this, &DeviceLink::Progress, this, [this] {
        // Progress is emitted on the link's thread, but this lambda runs on the link object's
        // thread, the only one that touches sentAt. The first entry is the oldest request still
        // waiting, the call under way; a copy sent at 1000 ms that reports at 4000 ms shows a wait
        // of 0 from then on.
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
    // busyExit may end the program; if it returns, the wait goes on without a limit.
    if (!thread->wait(ShutdownGraceMs)) {
        quarnDebug("The device link is still waiting for the device\n");
        if (busyExit) {
            busyExit();
        }
        thread->wait();
    }
    // Only after the thread has stopped, since the worker lives on it.
    delete worker;
    delete thread;
}

template <typename Result>
void DeviceLink::Submit(QObject* context, std::function<Result()> work,
                        std::function<void(const Result&)> done) {
    // Read before the counters change, so NoteBusy can compare the state before and after.
    const bool wasBusy = IsBusy();
    ++inFlight;
    ++submitted;
    sentAt.append(clock.elapsed());
    NoteBusy(wasBusy);
    // The QPointer turns null when the context is deleted; hasReceiver tells that case apart from
    // a request made without any context, whose answer is always delivered.
    const QPointer<QObject> receiver(context);
    const bool hasReceiver = context != nullptr;
    QMetaObject::invokeMethod(
        worker,
        [this, work = std::move(work), done = std::move(done), receiver, hasReceiver] {
            // Runs on the link's thread; the result is moved into a second lambda queued back to
            // the link object.
            Result result = work();
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result), done, receiver, hasReceiver] {
                    const bool wasBusy = IsBusy();
                    --inFlight;
                    ++answered;
                    // Once every request sent up to the last Stop has been answered, the repeated
                    // cancel ends: Stop with submitted at 7 sets stopUntil to 7, and the timer
                    // runs until answered reaches 7.
                    if (answered >= stopUntil) {
                        stopTimer->stop();
                    }
                    if (!sentAt.isEmpty()) {
                        // Answers come in the order of submission, so the oldest send time belongs
                        // to this answer.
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
    // Only a failed call replaces the kept error values, so LastDeviceError still tells the last
    // failure after later successful calls.
    if (!call.Ok()) {
        lastDeviceError = call.deviceError;
        lastLinkStatus = call.linkStatus;
    }
    emit CallEnded(call.result);
}

void DeviceLink::Stop() {
    // The cancel request alone stops a copy at its next packet; with nothing in flight there is
    // nothing more to end.
    RequestCancel();
    if (inFlight == 0) {
        return;
    }
    // Covers requests already queued behind the running one, not only the call under way.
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
    TRELM_CancelPendingCall();
}

void DeviceLink::NoteBusy(bool wasBusy) {
    const bool busy = IsBusy();
    if (busy != wasBusy) {
        emit BusyChanged(busy);
    }
}

bool DeviceLink::BeginOperation() {
    // A single operation at a time: a second BeginOperation returns false and the caller must
    // wait, so the depth stays at 0 or 1.
    if (operationDepth > 0) {
        return false;
    }
    const bool wasBusy = IsBusy();
    ++operationDepth;
    NoteBusy(wasBusy);
    return true;
}

void DeviceLink::EndOperation() {
    // An EndOperation without a matching BeginOperation changes nothing.
    if (operationDepth == 0) {
        return;
    }
    const bool wasBusy = IsBusy();
    --operationDepth;
    NoteBusy(wasBusy);
}

qint64 DeviceLink::WaitedMs() const {
    // -1 means no request is waiting.
    if (sentAt.isEmpty()) {
        return -1;
    }
    return clock.elapsed() - sentAt.first();
}

// ---- Calls on the link's thread -------------------------------------------

DeviceLink::CallResult DeviceLink::ListingCall(const Listing& listing) {
    CallResult call;
    // The listing's error values were read on the link's thread right after the failing call.
    call.result = listing.result;
    call.deviceError = listing.deviceError;
    call.linkStatus = listing.linkStatus;
    return call;
}

DeviceLink::CallResult DeviceLink::Finish(TRELM_Result result) {
    CallResult call;
    call.result = result;
    if (result != TRELM_OK) {
        // Read at once: the next call resets the values.
        TRELM_GetExtendedErrorCode(&call.deviceError, &call.linkStatus);
    }
    return call;
}

DeviceLink::Listing DeviceLink::ReadListingNow(bool extended) {
    Listing listing;
    // Keeps the failing code and reads the extended error at once, before another call resets it.
    const auto failed = [&listing](TRELM_Result result) {
        listing.result = result;
        TRELM_GetExtendedErrorCode(&listing.deviceError, &listing.linkStatus);
    };
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    const TRELM_Result info = TRELM_GetConnectedDeviceInfo(&value1, &value2);
    if (info != TRELM_OK) {
        failed(info);
        return listing;
    }
    // deviceAnswered and listed mark how far the reading got before a failure.
    listing.deviceAnswered = true;
    listing.infoValue1 = value1;
    listing.infoValue2 = value2;

    TRELM_FILE_INFO record = EmptyRecord();
    std::uint32_t count = 0;
    const TRELM_Result first = TRELM_FindFirstFile(extended ? 1 : 0, &count, &record);
    if (first != TRELM_OK) {
        failed(first);
        return listing;
    }
    listing.listed = true;
    listing.count = count;
    if (count == 0) {
        return listing;
    }
    listing.records.reserve(count);
    // The record from FindFirstFile is stored first; each pass then asks for the next. With three
    // files: store, next OK, store, next OK, store, next reports no more files, and the walk ends
    // with three records.
    for (;;) {
        listing.records.push_back(record);
        record = EmptyRecord();
        const TRELM_Result next = TRELM_FindNextFile(&record);
        // The normal end of the walk, not kept as a failure.
        if (next == TRELM_ERROR_NO_MORE_FILES) {
            break;
        }
        if (next != TRELM_OK) {
            // Any other failure ends the walk too; the files read so far
            // are shown and the failure is reported.
            failed(next);
            break;
        }
    }
    TRELM_FindClose();
    return listing;
}

std::int32_t DeviceLink::ProgressCallback(std::int32_t total, std::int32_t done, float) {
    // The callback receives no pointer of its own, so the link comes through copying.
    DeviceLink* link = copying.load();
    if (link == nullptr) {
        return 1;
    }
    emit link->Progress(total, done);
    // 1 lets the copy go on, 0 asks the library to stop it.
    return link->cancelRequested.load() ? 0 : 1;
}

// ---- Requests --------------------------------------------------------------

void DeviceLink::Open(std::uint32_t port, const QByteArray& mode, QObject* context,
                      std::function<void(const OpenResult&)> done) {
    Submit<OpenResult>(
        context,
        [port, mode] {
            OpenResult open;
            open.call = Finish(TRELM_Init(port, mode.constData()));
            // Port 0 lets the library search; the port it found is read back so it can be kept.
            if (open.call.Ok() && port == 0) {
                char settings[128] = {};
                std::uint32_t length = sizeof settings;
                open.foundPortKnown =
                    TRELM_GetComPortSettings(&open.foundPort, settings, &length) == TRELM_OK;
            }
            return open;
        },
        [this, done = std::move(done)](const OpenResult& open) {
            Answered(open.call);
            done(open);
        });
}

void DeviceLink::Query(bool extended, QObject* context,
                       std::function<void(const QueryResult&)> done) {
    Submit<QueryResult>(
        context,
        [extended] {
            quarnDebug("Entered InitThread\n");
            QueryResult query;
            query.listing = ReadListingNow(extended);
            // OK whenever the device answered the information call, even if the file listing
            // failed afterwards.
            query.infoResult =
                query.listing.deviceAnswered ? TRELM_Result{TRELM_OK} : query.listing.result;
            if (!query.listing.deviceAnswered) {
                quarnDebug("No device info found\n");
            }
            return query;
        },
        [this, done = std::move(done)](const QueryResult& query) {
            // A query's answer goes through Answered like any other call, its result taken from
            // the listing.
            Answered(ListingCall(query.listing));
            done(query);
        });
}

void DeviceLink::ReadListing(bool extended, QObject* context,
                             std::function<void(const Listing&)> done) {
    Submit<Listing>(
        context, [extended] { return ReadListingNow(extended); },
        [this, done = std::move(done)](const Listing& listing) {
            Answered(ListingCall(listing));
            done(listing);
        });
}

void DeviceLink::FileExists(const QByteArray& deviceName, QObject* context,
                            std::function<void(const ExistsResult&)> done) {
    Submit<ExistsResult>(
        context,
        [deviceName] {
            ExistsResult exists;
            exists.call = Finish(TRELM_FileExists(deviceName.constData(), 1, &exists.exists));
            return exists;
        },
        [this, done = std::move(done)](const ExistsResult& exists) {
            Answered(exists.call);
            done(exists);
        });
}

void DeviceLink::DeleteFile(const QByteArray& deviceName, bool readOnly, QObject* context,
                            std::function<void(const CallResult&)> done) {
    Submit<CallResult>(
        context,
        [deviceName, readOnly] {
            return Finish(TRELM_DeleteFile(deviceName.constData(), readOnly ? 1 : 0));
        },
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
            // Set around the call so the progress callback finds this link, and cleared after it.
            copying.store(this);
            const TRELM_Result result = TRELM_CopyFileToDeviceWithProgress(
                localPath.constData(), attributes, &DeviceLink::ProgressCallback);
            copying.store(nullptr);
            return Finish(result);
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
            copying.store(this);
            const TRELM_Result result = TRELM_CopyFileFromDeviceWithProgress(
                deviceName.constData(), localPath.constData(), &DeviceLink::ProgressCallback);
            copying.store(nullptr);
            return Finish(result);
        },
        [this, done = std::move(done)](const CallResult& call) {
            Answered(call);
            done(call);
        });
}

void DeviceLink::Release(QObject* context, std::function<void()> done) {
    Submit<CallResult>(
        context,
        [] {
            // Port numbers end at 255: the session is released and no port
            // opened.
            CallResult call;
            // Not passed through Finish or Answered: no extended error is read, the kept error
            // values and CallEnded stay as they were, and done gets no result.
            call.result = TRELM_Init(ReleasePortNumber, nullptr);
            return call;
        },
        [done = std::move(done)](const CallResult&) { done(); });
}

void DeviceLink::GetStatistics(QObject* context,
                               std::function<void(const StatisticsResult&)> done) {
    Submit<StatisticsResult>(
        context,
        [] {
            StatisticsResult statistics;
            // Filled in before the call, as for listing records.
            statistics.statistics.StructSize = TRELM_STATISTICS_SIZE;
            statistics.call = Finish(TRELM_GetStatistics(&statistics.statistics));
            return statistics;
        },
        [this, done = std::move(done)](const StatisticsResult& statistics) {
            Answered(statistics.call);
            done(statistics);
        });
}

void DeviceLink::ProbePorts(const QStringList& devicePaths, QObject* context,
                            std::function<void(const QList<bool>&)> done) {
    // One entry per path, in the same order; the answer goes straight to done without Answered.
    Submit<QList<bool>>(
        context,
        [devicePaths] {
            QList<bool> present;
            present.reserve(devicePaths.size());
            for (const QString& path : devicePaths) {
                present.append(ComPortSelector::ProbePort(path));
            }
            return present;
        },
        std::move(done));
}
