#pragma once

#include "CopyFromDeviceJob.h"
#include "CopyRuns.h"
#include "CopyToDeviceJob.h"
#include "DeviceLink.h"
#include "DeviceSession.h"
#include "DeviceThread.h"
#include "IniEx.h"
#include "LanguageReader.h"
#include "MainMenu.h"
#include "MainStatusBar.h"
#include "MainWindowLayout.h"
#include "MainWindowMessages.h"
#include "Prompter.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class ConnectJob;
class ConnectionStatus;
class DeviceActions;
class DeviceExport;
class LocalFileList;
class ProgressWnd;
class QLabel;
class QMenuBar;
class QMimeData;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTemporaryDir;
class QTimer;
class TargetFileList;

// The program's main window, run modally from start to end of the program:
// the device's files on the left, the local folder's files on the right and
// between them the two copy buttons.
//
// It owns the settings store ("quarnloader.ini"), the language and
// error-message readers, both lists and the library connection. At start it
// loads settings and texts, makes sure the local folder exists (or runs the
// first-run setup), builds its menu, opens the library on the configured
// port and hands the device query to a worker thread. The other windows
// reach it through MainWindowMessages.
//
// Device work belongs to the window's DeviceSession: the connection, and the
// jobs (copies, deletes, listings) that it runs one at a time without the
// window ever waiting on the serial line. The window makes each job from the
// rows as they are when it starts, shows its progress and questions, and
// reports how it ended. A command that would start device work while other
// work runs either waits its turn (refresh, the options' reconnect and
// service-mode listing) or is refused with a beep (copy, delete,
// statistics); a line at the bottom of the window says what the program
// waits for, with a button that stops the wait.
class QuarnUIDlg : public QDialog, public MainWindowMessages, public CopyRuns::Window {
    Q_OBJECT

public:
    // Command ids of the buttons and menu items.
    enum Command {
        ID_COPY_TO_DEVICE = 1007,
        ID_COPY_FROM_DEVICE = 1021,
        ID_TOOLS_OPTIONS = 1027,
        ID_ABOUT = 1033,
        ID_REFRESH = 1224,
        ID_TOOLS_FILES = 1225,
        ID_STATION = 1226,
        ID_APP_EXIT = 57665,
    };

    // The program error shown when deleting the file library fails.
    static constexpr int ErrorFlushFileLibrary = 1125;
    // The program error shown when a language change finds no language file.
    static constexpr int ErrorChangeLanguage = 1129;

    // What the first-run setup hands back.
    struct FirstRunChoice {
        bool accepted = false;
        QString language; // the language name L of "LANG_" + L + ".txt"
        QString folder;
        int port = 0;
    };

    explicit QuarnUIDlg(QWidget* parent = nullptr);
    ~QuarnUIDlg() override;

    // Creation (splash and pause), initialisation, then the modal loop.
    int exec() override;

    // ---- Seams ----------------------------------------------------------
    // Ends the program after a failed start-up step. The default flushes the
    // standard streams and ends the process at once with the code (nothing
    // is closed or saved); tests install a handler that records the code,
    // after which the initialisation stops and the window stays unsaved.
    void SetFatalExit(std::function<void(int)> handler);
    // The pause after the splash has been shown (2000 ms by default).
    void SetCreationPause(int milliseconds) { creationPauseMs = milliseconds; }
    // What ends the program when, at its end, a library call is still
    // blocked on a silent line (see DeviceLink). Without one the end waits
    // until the library gives up.
    void SetBusyExit(std::function<void()> handler);

    // ---- Start-up -------------------------------------------------------
    // The window has been created: shows the splash and pauses.
    void OnCreate();
    // Initialisation steps 1 to 11. False when a step ended the program
    // (seen only when the fatal-exit handler returns).
    bool OnInitDialog();

    QString GetTextOrDefault(const QString& key, const QString& defaultValue) const;
    bool LoadLanguageFile();
    bool IsLocalFolderValid() const;
    void SetWindowTexts();
    void BuildMenu();
    QString BuildHeading() const;
    // The titles of the four file columns in the current language.
    QStringList ColumnTitles() const;
    // Opens the configured port and runs the start-up query (a ConnectJob),
    // once the device work under way has ended.
    void Connect();
    void StartDeviceQuery();
    // The user-interface half of the start-up query: fills the device list
    // from the answer, sets the flags, ends the watch and posts the refresh
    // command.
    void DeviceQueryFinished(const CDeviceThread::QueryResult& result);

    // ---- Lists ----------------------------------------------------------
    void RefreshLocalList() override;
    // Rebuilds the device list; from `listing` when given (read by the
    // start-up query), otherwise by asking the device. A failure is shown.
    void RefreshDeviceList(const DeviceLink::Listing* listing = nullptr);
    // Lists the device again into its pane (no message for a failure; the
    // pane says it).
    void ListDeviceAgain() override;
    void RefreshAll();
    void ReloadDeviceListIfIdle();
    void SetHoldDeviceList(bool flag) override;
    void SetHoldRefresh(bool flag) override;

    // ---- Errors and statistics -----------------------------------------
    void ShowLibraryError(int code) override;
    // A message box with the "APPNAME" caption and an OK button.
    void ShowMessage(const QString& text, Prompter::Icon icon) override;
    QString GetDeviceErrorText();
    void ShowProgramError(int code);
    void ShowStatistics();
    // The message texts the two Show functions display.
    QString LibraryErrorText(int code) override;
    QString ProgramErrorText(int code) const override;

    // ---- MainWindowMessages --------------------------------------------
    int ChangeLanguage(const QString& languageName) override;
    int ProgramError(int code) override;
    int Reconnect() override;
    int ShowHidden() override;
    int FlushFileLibrary() override;
    int LibraryError(int code) override;
    int PortAccessDenied(const QStringList& devicePaths) override;
    int Refresh() override;
    int DeviceListState(int fileCount, int deviceAnswered) override;
    int LocalListState(int fileCount, int value) override;
    IniEx& Settings() override { return m_settings; }
    LanguageReader& LangReader() override { return m_langReader; }
    LanguageReader& ErrReader() override { return m_errReader; }
    QString GetStartupFolder() const override { return m_startupFolder; }
    bool UpdateFileLibrary() override;
    bool IsServiceMode() const override;
    void CopyToDevice() override { copyRuns->CopyToDevice(); }
    void CopyFromDevice() override { copyRuns->CopyFromDevice(); }
    DeviceSession* Device() override { return m_session.get(); }
    bool DeviceBusy() const override { return IsDeviceBusy(); }

    // ---- CopyRuns::Window -------------------------------------------------
    QWidget& CopyParent() override { return *this; }

    // ---- Drag and drop --------------------------------------------------
    // Data dragged over the device pane: rows of the local pane or files
    // from a file manager. Answers whether it may be dropped now; with
    // `drop` it copies what the device can take, exactly as the copy button
    // does, after one notice naming the rest (folders, files of more than
    // 65535 bytes, names that are not of the 8.3 form).
    bool DropOnDevice(const QMimeData* data, bool drop) {
        return copyRuns->DropOnDevice(data, drop);
    }
    // Device rows dragged over the local pane; a drop copies them from the
    // device as the copy button does.
    bool DropOnLocal(const QMimeData* data, bool drop) { return copyRuns->DropOnLocal(data, drop); }
    // The export of device rows dragged out (see DeviceExport); nullptr when
    // the rows are not in the list or no folder could be made.
    DeviceExport* MakeExport(const QStringList& names) { return copyRuns->MakeExport(names); }

    // Runs a command of the menu or the buttons.
    void OnCommand(int command);

    // ---- State, for the other windows and for tests --------------------
    TargetFileList* TargetList() const { return m_targetList; }
    LocalFileList* LocalList() const { return m_localList; }
    // The device answered its last query or listing on the open port.
    bool IsConnected() const;
    bool NoActivateRefresh() const { return m_noActivateRefresh; }
    bool HoldDeviceList() const override { return m_holdDeviceList; }
    bool HoldRefresh() const { return m_holdRefresh; }
    // The connection (opening the port and the start-up query) is under way.
    bool IsQueryRunning() const;
    // A device operation is under way or a request waits for its answer, or
    // a command is held back until then.
    bool IsDeviceBusy() const;
    CDeviceThread* DeviceThread() const { return m_deviceThread; }
    QMenuBar* MenuBar() const { return m_menu; }
    DeviceSession& Session() const { return *m_session; }
    DeviceLink& Link() const { return m_session->Link(); }
    // The line that says what the program waits for.
    QLabel* WaitLine() const { return statusBar->WaitLine(); }
    QSplitter* Splitter() const { return layout->splitter; }
    QStatusBar* StatusBar() const { return statusBar; }
    // The status bar's texts: the device pane's files, the connection and
    // the local pane's files.
    QString StatusDeviceFiles() const { return statusBar->DeviceFiles(); }
    QString StatusConnection() const { return statusBar->Connection(); }
    QString StatusLocalFiles() const { return statusBar->LocalFiles(); }
    // What the last copy run did not copy, and why.
    QString StatusReport() const { return statusBar->Report(); }
    // The port in use as the wait line names it: "COM 7 (/dev/pts/3)".
    QString PortDescription() const;
    // The main window's device work besides the copies.
    DeviceActions& Actions() const { return *deviceActions; }

    // The progress window of the copy under way; nullptr when none is open.
    ProgressWnd* Progress() const;

protected:
    // ---- Seams for dialogs of their own --------------------------------
    // The first-run setup dialog; tests replace it.
    virtual FirstRunChoice RunFirstRunSetup();
    // The options sheet with `caption`, first page selected.
    virtual void RunOptions(const QString& caption);
    // The quit question; true for yes.
    virtual bool AskQuit();

    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    // OK and the Enter key: nothing.
    void accept() override;
    // Cancel, the Escape key and the end of a close request: the quit
    // question; a yes ends the modal run.
    void reject() override;

private:
    void CreateControls();
    void FatalExit(int code);
    void EnableCopyButtons(bool toDevice, bool fromDevice);
    void SetPathLabel(const QString& path);
    void UpdateLabels();
    // ---- Device work ----
    void OnBusyChanged(bool busy);
    void OnSessionState(DeviceSession::State state);
    // The line was lost and the port is back: the lists are read again.
    void OnPortReturned();
    void OnOpened(const DeviceLink::OpenResult& open, int port);
    void UpdateWaitLine();
    void ApplyCopyButtons();
    // Shows the failure of a device-list load in the empty list.
    void OnDeviceListLoaded(int result);
    // Columns of the device list from the heading, at its remembered widths.
    void SetDeviceColumns();
    void UpdateStatusBar();
    // Why the device pane is empty after a failed call: the library error
    // text (or that the request was stopped) and the port.
    QString DeviceFailureText(int result);
    QString ReadSetting(const char* section, const char* key, const QString& defaultValue) const;
    void WriteSetting(const char* section, const char* key, const QString& value);
    IniEx m_settings{4};
    LanguageReader m_langReader;
    LanguageReader m_errReader;
    QString m_startupFolder;
    TargetFileList* m_targetList = nullptr;
    LocalFileList* m_localList = nullptr;
    QPushButton* m_btnToDevice = nullptr;
    QPushButton* m_btnFromDevice = nullptr;
    MainMenu* m_menu = nullptr;
    QIcon m_icon;
    bool m_noActivateRefresh = true;
    bool m_holdDeviceList = false;
    bool m_holdRefresh = false;
    QPointer<CDeviceThread> m_deviceThread;
    std::unique_ptr<DeviceSession> m_session;
    std::unique_ptr<MainWindowLayout> layout;
    std::unique_ptr<ConnectionStatus> status;
    CopyRuns* copyRuns = nullptr;
    DeviceActions* deviceActions = nullptr;
    bool m_refreshHeldBack = false;
    // The line came back by itself and the lists are being read again.
    bool m_reconnecting = false;
    bool m_wantToDevice = false;
    bool m_wantFromDevice = false;
    // The result of the last load of the device list.
    int m_lastDeviceLoad = 0;
    MainStatusBar* statusBar = nullptr;
    QTimer* waitTimer = nullptr;

    QLabel* deviceLabel = nullptr;
    QLabel* localLabel = nullptr;
    std::function<void(int)> fatalExit;
    bool endedByFatalExit = false;
    int creationPauseMs = 2000;
    bool inModalLoop = false;
    bool askingQuit = false;
};
