#pragma once

#include "CopyFromDeviceJob.h"
#include "CopyToDeviceJob.h"
#include "DeviceJob.h"
#include "Prompter.h"
#include "TransferCheck.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class DeviceExport;
class DeviceSession;
class LanguageReader;
class LocalFileList;
class MainStatusBar;
class ProgressWnd;
class QMimeData;
class QTemporaryDir;
class QWidget;
class TargetFileList;

// The main window's copy runs: the copy buttons, the arrow keys, drops on
// either pane and drags out to a file manager. Each run is a job made from
// the rows as they are when it starts (CopyToDeviceJob, CopyFromDeviceJob);
// this object shows its progress windows (one for a run to the device, one
// per file from the device), asks its questions over the main window, says
// in the status bar what a run did not copy, and ends the run as the main
// window's copy operations do: the holds released, the lists read again.
//
// Progress() is the progress window of the run under way.
class CopyRuns : public QObject {
    Q_OBJECT

public:
    // What the copy runs need of the main window.
    class Window {
    public:
        // The window progress windows and questions belong to.
        virtual QWidget& CopyParent() = 0;
        virtual LanguageReader& LangReader() = 0;
        virtual QString LibraryErrorText(int code) = 0;
        virtual void ShowLibraryError(int code) = 0;
        virtual QString ProgramErrorText(int code) const = 0;
        // A message box with the window's caption and an OK button.
        virtual void ShowMessage(const QString& text, Prompter::Icon icon) = 0;
        // No refresh, and no listing of the device, between two files of a
        // run; releasing the device-list hold lists the device once.
        virtual bool HoldDeviceList() const = 0;
        virtual void SetHoldDeviceList(bool flag) = 0;
        virtual void SetHoldRefresh(bool flag) = 0;
        virtual void RefreshLocalList() = 0;
        // Lists the device again, after a run that changed it.
        virtual void ListDeviceAgain() = 0;

    protected:
        ~Window() = default;
    };

    CopyRuns(Window& window, DeviceSession& session, TargetFileList& deviceList,
             LocalFileList& localList, MainStatusBar& statusBar);
    ~CopyRuns() override;

    // The progress window of the run under way; nullptr when none is open.
    ProgressWnd* Progress() const { return progress; }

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

    Window& window;
    DeviceSession& session;
    TargetFileList& deviceList;
    LocalFileList& localList;
    MainStatusBar& statusBar;
    ProgressWnd* progress = nullptr;
    std::unique_ptr<ProgressWnd> progressOwner;
    std::unique_ptr<QTemporaryDir> exportFolder;
    int exportCount = 0;
};
