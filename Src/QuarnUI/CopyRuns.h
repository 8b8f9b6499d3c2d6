#pragma once

#include "CopyFromDeviceJob.h"
#include "CopyToDeviceJob.h"
#include "DeviceJob.h"
#include "TransferCheck.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class DeviceExport;
class DeviceSession;
class LocalFileList;
class MainStatusBar;
class ProgressWnd;
class QMimeData;
class QTemporaryDir;
class QuarnUIDlg;
class TargetFileList;

// The main window's copy runs: the copy buttons, the arrow keys, drops on
// either pane and drags out to a file manager. Each run is a job made from
// the rows as they are when it starts (CopyToDeviceJob, CopyFromDeviceJob);
// this object shows its progress windows (one for a run to the device, one
// per file from the device), asks its questions over the main window, says
// in the status bar what a run did not copy, and ends the run as the main
// window's copy operations do: the holds released, the lists read again.
//
// The progress window of the run under way is published in the main
// window's m_progress.
class CopyRuns : public QObject {
    Q_OBJECT

public:
    CopyRuns(QuarnUIDlg& window, DeviceSession& session, TargetFileList& deviceList,
             LocalFileList& localList, MainStatusBar& statusBar, ProgressWnd*& progress);
    ~CopyRuns() override;

    // The selected local files to the device (the copy-to-device button).
    void CopyToDevice();
    // The selected device files into the local folder (the other button).
    void CopyFromDevice();
    // Closes the progress window of the run under way.
    void CloseProgress();

    // The main window's drop handlers (see QuarnUIDlg::DropOnDevice).
    bool DropOnDevice(const QMimeData* data, bool drop);
    bool DropOnLocal(const QMimeData* data, bool drop);
    // The export of device rows dragged out (see DeviceExport).
    DeviceExport* MakeExport(const QStringList& names);

private:
    QString Text(const char* key) const;
    void OpenProgress(DeviceJob* job, const QString& status);
    void OnProgress(int total, int done);
    DeviceJob::Ask AskDuringCopy();
    void ShowCopyError(int code);
    void ShowNotCopied(const QList<TransferCheck::NotCopied>& notCopied);
    bool CanTakeDrop() const;
    QList<CopyToDeviceJob::Item> LocalRowFiles(const QList<int>& rows) const;
    QList<CopyFromDeviceJob::Item> DeviceRowFiles(const QList<int>& rows) const;
    void RunCopyToDevice(const QList<CopyToDeviceJob::Item>& files);
    void RunCopyFromDevice(const QList<CopyFromDeviceJob::Item>& files);
    void EndCopyFromDevice(bool refreshLocal);
    bool StartExport(DeviceExport& exporting);

    QuarnUIDlg& window;
    DeviceSession& session;
    TargetFileList& deviceList;
    LocalFileList& localList;
    MainStatusBar& statusBar;
    ProgressWnd*& progress;
    std::unique_ptr<ProgressWnd> progressOwner;
    std::unique_ptr<QTemporaryDir> exportFolder;
    int exportCount = 0;
};
