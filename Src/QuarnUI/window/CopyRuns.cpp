#include "CopyRuns.h"

#include "DebugLog.h"
#include "DeviceExport.h"
#include "DeviceSession.h"
#include "FileList.h"
#include "LanguageReader.h"
#include "LocalFileList.h"
#include "MainStatusBar.h"
#include "ProgressWnd.h"
#include "SystemError.h"
#include "TargetFileList.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>

CopyRuns::CopyRuns(Window& window, DeviceSession& session, TargetFileList& deviceList,
                   LocalFileList& localList, MainStatusBar& statusBar)
    : QObject(&window.CopyParent()), window(window), session(session), deviceList(deviceList),
      localList(localList), statusBar(statusBar) {}

CopyRuns::~CopyRuns() {
    CloseProgress();
}

QString CopyRuns::Text(const char* key) const {
    return window.LangReader().GetText(QLatin1String(key));
}

// ---- Progress, questions, errors ----------------------------------------------

void CopyRuns::OpenProgress(DeviceJob* job, const QString& status) {
    CloseProgress();
    progressOwner = std::make_unique<ProgressWnd>(&window.CopyParent(), Text(TextKeys::PRO_TITLE),
                                                  Text(TextKeys::BTN_CANCEL), false);
    progress = progressOwner.get();
    // The window's Cancel (and Escape) cancels the job; a device that does
    // not answer any more is stopped (see DeviceSession).
    connect(progress, &ProgressWnd::Cancelled, job, &DeviceJob::Cancel);
    progress->BeginModal();
    // Escape and the cancel button work while the event loop runs.
    progress->WatchInput(true);
    progress->SetStatusText(status);
}

void CopyRuns::CloseProgress() {
    // Deleting the window enables the main window again.
    progress = nullptr;
    progressOwner.reset();
}

void CopyRuns::OnProgress(int total, int done) {
    if (progress == nullptr || progress->IsCancelled()) {
        return;
    }
    progress->SetBounds(0, total, 1);
    progress->SetProgress(done);
}

DeviceJob::Ask CopyRuns::AskDuringCopy() {
    return [this](const QString& text, const QString& caption, Prompter::Icon icon,
                  Prompter::Buttons buttons) {
        // The wait cursor of the copy does not belong over a question.
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        return Prompter::Current().Message(&window.CopyParent(), text, caption, icon, buttons);
    };
}

void CopyRuns::ShowCopyError(int code) {
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    window.ShowLibraryError(code);
}

void CopyRuns::ShowNotCopied(const QList<TransferCheck::NotCopied>& notCopied) {
    statusBar.SetReport(TransferCheck::Report(notCopied, window.LangReader(), [this](int code) {
        return window.LibraryErrorText(code);
    }));
}

// ---- To the device ----------------------------------------------------------------

void CopyRuns::CopyToDevice() {
    // One device operation at a time: the buttons are disabled meanwhile,
    // the arrow key is answered with a beep.
    if (!session.MayStart()) {
        QApplication::beep();
        return;
    }
    const QList<int> selected = localList.SelectedRows();
    if (selected.isEmpty()) {
        quarnDebug("%s", "No items were selected!\n");
        return;
    }
    RunCopyToDevice(LocalRowFiles(selected));
}

QList<CopyToDeviceJob::Item> CopyRuns::LocalRowFiles(const QList<int>& rows) const {
    // The names and marks are read before anything else happens, so the run
    // copies what was selected when it started.
    QList<CopyToDeviceJob::Item> files;
    const QString folder = localList.GetFolder();
    for (int row : rows) {
        CopyToDeviceJob::Item file;
        if (localList.serviceMode) {
            if (localList.SubItemImage(row, LocalFileList::HiddenColumn) == FileList::ImageTicked) {
                file.attributes |= 2u;
            }
            if (localList.SubItemImage(row, LocalFileList::ReadOnlyColumn) ==
                FileList::ImageTicked) {
                file.attributes |= 1u;
            }
        }
        file.name = localList.RowText(row, 0);
        file.localPath = folder + file.name;
        files.append(file);
    }
    return files;
}

void CopyRuns::RunCopyToDevice(const QList<CopyToDeviceJob::Item>& files) {
    if (files.isEmpty() || !session.MayStart()) {
        QApplication::beep();
        return;
    }
    auto* job = new CopyToDeviceJob(session, files, window.LangReader());
    job->SetAsk(AskDuringCopy());
    connect(job, &DeviceJob::Progress, this, &CopyRuns::OnProgress);
    connect(job, &CopyToDeviceJob::FileStarted, this, [this](int, const QString& localPath) {
        if (progress != nullptr) {
            progress->SetStatusText(Text(TextKeys::PRO_KOPI) + u' ' + localPath + u' ' +
                                    Text(TextKeys::PRO_TO_TARGET));
        }
    });
    connect(job, &DeviceJob::Finished, this, [this, job](DeviceJob::Outcome outcome, int result) {
        CloseProgress();
        QGuiApplication::restoreOverrideCursor();
        if (outcome == DeviceJob::Outcome::Failed) {
            ShowCopyError(result);
        }
        ShowNotCopied(job->NotCopied());
        // After the last file the device is listed again; a run that ended
        // early leaves the list as it was.
        if (outcome == DeviceJob::Outcome::Done && !window.HoldDeviceList()) {
            window.CopyParent().repaint();
            window.ListDeviceAgain();
        }
    });
    statusBar.SetReport(QString());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // One progress window for the whole run.
    OpenProgress(job, QString());
    session.Start(job);
}

// ---- From the device -------------------------------------------------------------

void CopyRuns::CopyFromDevice() {
    RunCopyFromDevice(DeviceRowFiles(deviceList.SelectedRows()));
}

QList<CopyFromDeviceJob::Item> CopyRuns::DeviceRowFiles(const QList<int>& rows) const {
    // Name as shown, the device's own bytes of it, and the attribute letters.
    QList<CopyFromDeviceJob::Item> files;
    for (int row : rows) {
        const QTreeWidgetItem* item = deviceList.topLevelItem(row);
        CopyFromDeviceJob::Item file;
        file.name = deviceList.RowText(row, 0);
        file.deviceName = item->data(0, TargetFileList::DeviceNameRole).toByteArray();
        if (file.deviceName.isEmpty()) {
            file.deviceName = file.name.toLatin1();
        }
        file.attributeText = deviceList.RowText(row, 3);
        files.append(file);
    }
    return files;
}

void CopyRuns::RunCopyFromDevice(const QList<CopyFromDeviceJob::Item>& files) {
    if (!session.MayStart()) {
        QApplication::beep();
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // No refresh and no device listing between two files. Every way out
    // clears both holds; clearing the device-list hold lists the device once.
    window.SetHoldRefresh(true);
    window.SetHoldDeviceList(true);
    if (files.isEmpty()) {
        quarnDebug("%s", "No items were selected!\n");
        EndCopyFromDevice(false);
        return;
    }
    auto* job = new CopyFromDeviceJob(session, files, localList.GetFolder(),
                                      CopyFromDeviceJob::Mode::IntoFolder, window.LangReader());
    job->SetAsk(AskDuringCopy());
    connect(job, &DeviceJob::Progress, this, &CopyRuns::OnProgress);
    connect(job, &CopyFromDeviceJob::FileStarted, this, [this, job](int, const QString& name) {
        // A progress window of its own for every file.
        OpenProgress(job, Text(TextKeys::PRO_KOPI) + u' ' + name + u' ' +
                              Text(TextKeys::PRO_FROM_TARGET));
    });
    connect(job, &CopyFromDeviceJob::FileCopied, this, [this](const CopyFromDeviceJob::Item& file) {
        // The local list gives the file the device's attributes as
        // its marks at its next listing in service mode.
        localList.AddPendingAttribute(
            LocalFileList::PendingAttribute{file.name, file.attributeText.contains(u'h') ? 1 : 0,
                                            file.attributeText.contains(u'r') ? 1 : 0});
        CloseProgress();
    });
    connect(job, &DeviceJob::Finished, this, [this, job](DeviceJob::Outcome outcome, int result) {
        if (outcome == DeviceJob::Outcome::Failed) {
            if (progress != nullptr) {
                progress->HideWindow();
            }
            ShowCopyError(result);
        }
        ShowNotCopied(job->NotCopied());
        EndCopyFromDevice(outcome == DeviceJob::Outcome::Done);
    });
    statusBar.SetReport(QString());
    session.Start(job);
}

void CopyRuns::EndCopyFromDevice(bool refreshLocal) {
    CloseProgress();
    if (refreshLocal) {
        window.RefreshLocalList();
    }
    window.SetHoldRefresh(false);
    QGuiApplication::restoreOverrideCursor();
    // Releasing the device-list hold lists the device once.
    window.SetHoldDeviceList(false);
}

// ---- Drops -------------------------------------------------------------------------

bool CopyRuns::CanTakeDrop() const {
    // A drop starts a copy: only while the device answers and nothing else
    // runs, as for the copy buttons.
    return session.DeviceAnswers() && session.MayStart() && progress == nullptr &&
           window.CopyParent().isEnabled();
}

bool CopyRuns::DropOnDevice(const QMimeData* data, bool drop) {
    if (data == nullptr || data->hasFormat(FileList::DeviceRowsFormat()) || !CanTakeDrop()) {
        return false;
    }
    QList<CopyToDeviceJob::Item> files;
    if (data->hasFormat(FileList::LocalRowsFormat())) {
        // Rows of the local pane: the same files, with their marks, as the
        // copy button takes them.
        files = LocalRowFiles(
            localList.FindRows(FileList::DraggedNames(data, FileList::LocalRowsFormat())));
    } else if (data->hasUrls()) {
        // Files from a file manager, from wherever they are.
        for (const QUrl& url : data->urls()) {
            CopyToDeviceJob::Item file;
            file.localPath = url.isLocalFile() ? url.toLocalFile() : QString();
            file.name =
                url.isLocalFile() ? QFileInfo(file.localPath).fileName() : url.toDisplayString();
            files.append(file);
        }
    }
    if (files.isEmpty()) {
        return false;
    }
    // Whatever the device cannot take is named in one notice; the rest is
    // copied.
    QList<CopyToDeviceJob::Item> accepted;
    QString refused;
    for (const CopyToDeviceJob::Item& file : std::as_const(files)) {
        const QString reason =
            TransferCheck::RefusalToDevice(file.localPath, file.name, window.LangReader());
        if (reason.isEmpty()) {
            accepted.append(file);
        } else {
            refused += u'\n' + file.name + QStringLiteral(" \u2014 ") + reason;
        }
    }
    if (!drop) {
        // While the data is held over the pane, the status bar says what a
        // drop would do.
        statusBar.showMessage(
            TextTemplate::Fill(window.LangReader().TextOr(
                                   TextKeys::STB_DROP,
                                   QStringLiteral("Drop to copy %d to the device; %d refused")),
                               {QString::number(accepted.size()),
                                QString::number(files.size() - accepted.size())}),
            1500);
        return true;
    }
    statusBar.clearMessage();
    if (!refused.isEmpty()) {
        window.ShowMessage(TextTemplate::FillOne(Text(TextKeys::MSG_DROP_REFUSED), refused),
                           Prompter::Icon::Warning);
    }
    if (!accepted.isEmpty()) {
        RunCopyToDevice(accepted);
    }
    return true;
}

bool CopyRuns::DropOnLocal(const QMimeData* data, bool drop) {
    if (data == nullptr || !data->hasFormat(FileList::DeviceRowsFormat()) || !CanTakeDrop()) {
        return false;
    }
    const QList<int> rows =
        deviceList.FindRows(FileList::DraggedNames(data, FileList::DeviceRowsFormat()));
    if (rows.isEmpty() || !drop) {
        return !rows.isEmpty();
    }
    // The copy button's run: the same questions for files that exist.
    RunCopyFromDevice(DeviceRowFiles(rows));
    return true;
}

// ---- Drags out ---------------------------------------------------------------------

DeviceExport* CopyRuns::MakeExport(const QStringList& names) {
    const QList<CopyFromDeviceJob::Item> files = DeviceRowFiles(deviceList.FindRows(names));
    if (files.isEmpty()) {
        return nullptr;
    }
    // The files go into a folder of the program's own, one per drag, from
    // which the file manager copies them; it is removed when the program
    // ends (and, should it be killed, at the next start).
    if (!exportFolder) {
        exportFolder = std::make_unique<QTemporaryDir>(DeviceExport::FolderTemplate());
    }
    const QString folder = exportFolder->path() + QStringLiteral("/drag%1/").arg(++exportCount);
    if (!exportFolder->isValid() || !QDir().mkpath(folder)) {
        // No message box while a drag is starting: the bar says it.
        statusBar.showMessage(window.ProgramErrorText(SystemError::FromErrno(EACCES)), 5000);
        return nullptr;
    }
    auto* exporting = new DeviceExport(
        files, folder, [this](DeviceExport& run) { return StartExport(run); }, this);
    connect(exporting, &DeviceExport::Failed, this,
            [this](int result, const QList<TransferCheck::NotCopied>& notCopied) {
                // Said once the drag is over.
                if (!notCopied.isEmpty() &&
                    notCopied.first().why == TransferCheck::NotCopied::Why::NotLocalName) {
                    window.ShowMessage(TextTemplate::FillOne(Text(TextKeys::MSG_BAD_DEVICE_NAME),
                                                             notCopied.first().name),
                                       Prompter::Icon::Warning);
                } else {
                    window.ShowLibraryError(result);
                }
            });
    return exporting;
}

bool CopyRuns::StartExport(DeviceExport& exporting) {
    if (!session.MayStart() || progress != nullptr) {
        return false;
    }
    auto* job = new CopyFromDeviceJob(session, exporting.Items(), exporting.Folder(),
                                      CopyFromDeviceJob::Mode::Export, window.LangReader());
    exporting.Attach(job);
    connect(job, &DeviceJob::Progress, this, &CopyRuns::OnProgress);
    connect(job, &CopyFromDeviceJob::FileStarted, this, [this, job](int, const QString& name) {
        OpenProgress(job, Text(TextKeys::PRO_KOPI) + u' ' + name + u' ' +
                              Text(TextKeys::PRO_FROM_TARGET));
    });
    connect(job, &CopyFromDeviceJob::FileCopied, this, &CopyRuns::CloseProgress);
    connect(job, &DeviceJob::Finished, this, [this] {
        CloseProgress();
        QGuiApplication::restoreOverrideCursor();
        statusBar.clearMessage();
    });
    // The file manager takes the drop once it has the files.
    statusBar.showMessage(window.LangReader().TextOr(
        TextKeys::STB_DRAG_WAIT, QStringLiteral("Reading the files from the device")));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return session.Start(job);
}
