/*
 * Runs the device pane's listing, deletion and statistics as jobs handed to the session, and turns
 * each job's Finished signal into a pane update or a callback. Load blanks the pane's empty text,
 * waits until the session is idle, then starts a ListDeviceJob and shows its listing. Refresh
 * clears the rows first. Delete is wired to the pane's delete request; it holds a wait cursor
 * while its job runs and reloads the list when the job wants that. Delete and Statistics beep and
 * drop the request when the session may not start a job.
 */
#include "DeviceActions.h"

#include "DeleteDeviceFilesJob.h"
#include "DeviceSession.h"
#include "ListDeviceJob.h"
#include "Prompter.h"
#include "StatisticsJob.h"
#include "TargetFileList.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

DeviceActions::DeviceActions(DeviceSession& session, TargetFileList& deviceList,
                             const LanguageReader& texts, QWidget& window)
    : QObject(&window), session(session), deviceList(deviceList), texts(texts), window(window) {
    // Every delete the pane asks for passes through Delete and its session check.
    connect(&deviceList, &TargetFileList::DeleteRequested, this, &DeviceActions::Delete);
}

void DeviceActions::Load(LoadDone done) {
    // While the device is asked, the empty pane claims nothing: an empty
    // device and one that does not answer look different once it is known.
    const QString shownBefore = deviceList.emptyText;
    deviceList.SetEmptyText(QString());
    // The answer arrives later and the pane may be gone by then; the callback then drops the
    // listing and `done` is never called.
    const QPointer<TargetFileList> pane(&deviceList);
    const auto show = [this, pane, shownBefore,
                       done = std::move(done)](const DeviceLink::Listing& listing) {
        if (pane.isNull()) {
            return;
        }
        const int result = pane->ShowListing(listing);
        // The earlier empty text is put back only when no observer is set; with one, only the
        // observer learns the result.
        if (loadObserver) {
            loadObserver(result);
        } else {
            pane->SetEmptyText(shownBefore);
        }
        if (done) {
            done(result);
        }
    };
    const QPointer<DeviceActions> self(this);
    // The listing is deferred rather than refused while other device work runs; `self` drops it if
    // this object is destroyed first.
    session.RunWhenIdle([self, show] {
        if (self.isNull()) {
            return;
        }
        auto* job = new ListDeviceJob(self->session, self->deviceList.serviceMode);
        // The context object is `self`, so the handler is disconnected if this object dies before
        // the job finishes.
        QObject::connect(job, &DeviceJob::Finished, self, [job, show] { show(job->Listing()); });
        self->session.Start(job);
    });
}

void DeviceActions::Refresh(LoadDone done) {
    // The rows go before the new listing, so a failed listing leaves the pane empty rather than
    // stale.
    deviceList.DeleteAllRows();
    Load(std::move(done));
}

void DeviceActions::Delete(const QList<DeleteDeviceFilesJob::Item>& files) {
    // Unlike Load, a delete is not queued behind running work: it is refused with a beep.
    if (!session.MayStart()) {
        QApplication::beep();
        return;
    }
    auto* job = new DeleteDeviceFilesJob(session, files, deviceList.serviceMode, texts);
    // The wait cursor does not belong over a notice.
    job->SetAsk([this](const QString& text, const QString& caption, Prompter::Icon icon,
                       Prompter::Buttons buttons) {
        // Override cursors stack: the arrow is pushed over the wait cursor and popped by the guard
        // on every return path, so the wait cursor is back once the question is answered.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        return Prompter::Current().Message(&deviceList, text, caption, icon, buttons);
    });
    // A refused delete is ignored unless SetDeleteFailed gave a handler.
    connect(job, &DeleteDeviceFilesJob::DeleteFailed, this, [this](int result) {
        if (deleteFailed) {
            deleteFailed(result);
        }
    });
    connect(job, &DeviceJob::Finished, this, [this, job](DeviceJob::Outcome outcome) {
        // Pops the wait cursor pushed just before Start.
        QApplication::restoreOverrideCursor();
        // Not after a stop or a lost line: the list is read again when the
        // user asks.
        if (outcome != DeviceJob::Outcome::Cancelled && job->ReloadWanted() &&
            !session.IsReleased()) {
            // No `done` is passed here; a load observer still sees the result.
            Refresh();
        }
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    session.Start(job);
}

void DeviceActions::Statistics(std::function<void(const StatisticsJob& job)> done) {
    if (!session.MayStart()) {
        QApplication::beep();
        return;
    }
    auto* job = new StatisticsJob(session);
    // `done` runs on every outcome, so it must check the job before reading its statistics.
    connect(job, &DeviceJob::Finished, this, [job, done = std::move(done)] { done(*job); });
    session.Start(job);
}
