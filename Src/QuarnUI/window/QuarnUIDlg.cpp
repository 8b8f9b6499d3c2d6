#include "QuarnUIDlg.h"

#include "About.h"
#include "ActivationRefresh.h"
#include "ConnectJob.h"
#include "ConnectionStatus.h"
#include "CopyRuns.h"
#include "DebugLog.h"
#include "DeviceActions.h"
#include "DeviceExport.h"
#include "DlgQuit.h"
#include "DropRequestHold.h"
#include "ErrorTexts.h"
#include "FileInfo.h"
#include "LocalFileList.h"
#include "MainMenu.h"
#include "MainStatusBar.h"
#include "MainWindowLayout.h"
#include "Options.h"
#include "PortPermission.h"
#include "RunOnce.h"
#include "SettingsKeys.h"
#include "Splash.h"
#include "StationWindow.h"
#include "StatisticsJob.h"
#include "TargetFileList.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include "trelm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

using namespace SettingsKeys;

QString Text(const char* key) {
    return QLatin1String(key);
}

// The leading decimal number of `text` as the C library's atoi reads it
// (white space, one sign, digits; no digits give 0), kept within int.
int LeadingNumber(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

QuarnUIDlg::QuarnUIDlg(QWidget* parent)
    : QDialog(parent), m_startupFolder(QDir::currentPath() + u'/') {
    setObjectName(QStringLiteral("quarnUIDlg"));
    // A title bar with the window menu, minimize, maximize and close; the
    // window can be resized and the two panes grow with it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_icon = QIcon(QStringLiteral(":/icons/app.svg"));
    m_session = std::make_unique<DeviceSession>();
    connect(m_session.get(), &DeviceSession::BusyChanged, this, &QuarnUIDlg::OnBusyChanged);
    connect(m_session.get(), &DeviceSession::StateChanged, this, &QuarnUIDlg::OnSessionState);
    connect(m_session.get(), &DeviceSession::PortReturned, this, &QuarnUIDlg::OnPortReturned);
    CreateControls();
    deviceActions = new DeviceActions(*m_session, *m_targetList, m_langReader, *this);
    deviceActions->SetLoadObserver([this](int result) { OnDeviceListLoaded(result); });
    deviceActions->SetDeleteFailed([this](int result) { LibraryError(result); });
    m_targetList->SetDropHandler(
        [this](const QMimeData* data, bool drop) { return DropOnDevice(data, drop); });
    m_localList->SetDropHandler(
        [this](const QMimeData* data, bool drop) { return DropOnLocal(data, drop); });
    m_targetList->SetExporter([this](const QStringList& names) { return MakeExport(names); });
    waitTimer = new QTimer(this);
    waitTimer->setInterval(250);
    connect(waitTimer, &QTimer::timeout, this, &QuarnUIDlg::UpdateWaitLine);
    // A plain activation refreshes the lists; not while device work or a
    // copy is under way (the refresh is dropped then, not held back).
    new ActivationRefresh(
        *this,
        [this] {
            return !m_noActivateRefresh && !IsQueryRunning() && m_session->MayStart() &&
                   copyRuns->Progress() == nullptr;
        },
        [this] { RefreshAll(); });
    // On X11 a file manager's request for dragged device files waits until
    // they have been read.
    DropRequestHold::Install(this);
}

QuarnUIDlg::~QuarnUIDlg() {
    m_session->disconnect(this);
    // A copy under way is told to stop at its next packet; the answers
    // still to come are dropped with the objects that asked.
    m_session->Link().RequestCancel();
    copyRuns->CloseProgress();
    delete m_deviceThread.data();
    if (!endedByFatalExit) {
        m_settings.Save(false);
        if (m_settings.LastSaveFailed()) {
            // The window is going; the message stands on its own.
            Prompter::Current().Message(
                nullptr,
                TextTemplate::FillOne(m_errReader.GetText(Text(TextKeys::ERR_SETTINGS_NOT_SAVED)),
                                      m_settings.GetFileName()),
                GetTextOrDefault(Text(TextKeys::APPNAME), QString()), Prompter::Icon::Warning,
                Prompter::Buttons::Ok);
        }
    }
    // The lists report to this window while they go (the local list writes
    // its file library), so they go while it is still whole.
    delete m_localList;
    m_localList = nullptr;
    delete m_targetList;
    m_targetList = nullptr;
    // Last, with everything saved: the link waits briefly for a call under
    // way, and a call stuck on a silent line ends the program here.
    m_session.reset();
}

void QuarnUIDlg::SetBusyExit(std::function<void()> handler) {
    m_session->Link().SetBusyExit(std::move(handler));
}

void QuarnUIDlg::CreateControls() {
    layout = std::make_unique<MainWindowLayout>(*this);
    deviceLabel = layout->deviceLabel;
    localLabel = layout->localLabel;
    m_targetList = layout->deviceList;
    m_localList = layout->localList;
    m_btnToDevice = layout->toDevice;
    m_btnFromDevice = layout->fromDevice;
    m_menu = layout->menu;
    statusBar = layout->statusBar;
    m_targetList->SetOwner(this);
    m_localList->SetOwner(this);
    connect(m_btnToDevice, &QPushButton::clicked, this, [this] { OnCommand(ID_COPY_TO_DEVICE); });
    connect(m_btnFromDevice, &QPushButton::clicked, this,
            [this] { OnCommand(ID_COPY_FROM_DEVICE); });
    connect(layout->ok, &QPushButton::clicked, this, &QuarnUIDlg::accept);
    connect(layout->cancel, &QPushButton::clicked, this, &QuarnUIDlg::reject);
    connect(statusBar, &MainStatusBar::StopClicked, m_session.get(), &DeviceSession::Stop);
    copyRuns = new CopyRuns(*this, *m_session, *m_targetList, *m_localList, *statusBar);
    status = std::make_unique<ConnectionStatus>(
        ConnectionStatus::Texts{m_langReader, m_errReader,
                                [this](int result) { return LibraryErrorText(result); }},
        *m_session, *statusBar, *m_targetList, *m_localList);
}

void QuarnUIDlg::SetFatalExit(std::function<void(int)> handler) {
    fatalExit = std::move(handler);
}

void QuarnUIDlg::FatalExit(int code) {
    endedByFatalExit = true;
    if (fatalExit) {
        fatalExit(code);
        return;
    }
    std::fflush(nullptr);
    ::_exit(code);
}

int QuarnUIDlg::exec() {
    OnCreate();
    if (!OnInitDialog()) {
        return QDialog::Rejected;
    }
    inModalLoop = true;
    const int result = QDialog::exec();
    inModalLoop = false;
    return result;
}

void QuarnUIDlg::OnCreate() {
    Splash::ShowSplash(this);
    if (creationPauseMs > 0) {
        QThread::msleep(static_cast<unsigned long>(creationPauseMs));
    }
}

QString QuarnUIDlg::ReadSetting(const char* section, const char* key,
                                const QString& defaultValue) const {
    return m_settings.ReadValue(Text(section), Text(key), defaultValue);
}

void QuarnUIDlg::WriteSetting(const char* section, const char* key, const QString& value) {
    m_settings.WriteValue(Text(section), Text(key), value);
}

QString QuarnUIDlg::GetTextOrDefault(const QString& key, const QString& defaultValue) const {
    const QString text = m_langReader.GetText(key);
    return text == key ? defaultValue : text;
}

void QuarnUIDlg::ShowMessage(const QString& text, Prompter::Icon icon) {
    Prompter::Current().Message(this, text, GetTextOrDefault(Text(TextKeys::APPNAME), QString()),
                                icon, Prompter::Buttons::Ok);
}

bool QuarnUIDlg::OnInitDialog() {
    // 1. Hidden and without redrawing until the menu is built; centred, at
    // the classic size as far as the screen has room for it.
    hide();
    setUpdatesEnabled(false);
    adjustSize();
    // Folders of drags out that a killed run of the program left behind.
    DeviceExport::RemoveStaleFolders();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Room for the frame and the title bar, which the window manager
        // adds around the window.
        const QSize room = available.size() - QSize(16, 48);
        resize(size().boundedTo(room).expandedTo(minimumSizeHint()));
        move(available.center() - rect().center());
    }
    setWindowIcon(m_icon);
    m_btnToDevice->setIcon(QIcon(QStringLiteral(":/icons/to_device.svg")));
    m_btnFromDevice->setIcon(QIcon(QStringLiteral(":/icons/from_device.svg")));

    // 2. The settings.
    if (!m_settings.Load(m_startupFolder + Text(SETTINGS_FILE_NAME), false, false, true, false)) {
        ShowMessage(QStringLiteral("Ini-File not found"), Prompter::Icon::Stop);
        FatalExit(1);
        return false;
    }
    // Where the window was and how it was divided when it was last closed.
    layout->Restore(m_settings);

    // 3. The language file.
    if (!LoadLanguageFile()) {
        const QString path = m_startupFolder + ReadSetting(APPLICATION, LANGUAGE, QString());
        ShowMessage(m_errReader.GetText(Text(TextKeys::LANG_FILE_NOT_FOUND)) + path,
                    Prompter::Icon::None);
        FatalExit(1);
        return false;
    }

    // 4. Set up before: the local folder must exist.
    if (ReadSetting(APPLICATION, STATUS, Text(STATUS_DEFAULT)) != Text(STATUS_FIRST_RUN)) {
        while (!IsLocalFolderValid()) {
            const QString prompt = TextTemplate::FillOne(
                GetTextOrDefault(Text(TextKeys::MSG_LOCAL_PATH_INVALID),
                                 QStringLiteral("Local path '%s' is invalid.\nPlease select "
                                                "another directory.")),
                ReadSetting(APPLICATION, LOCAL_PATH, QString()));
            const QString chosen = Prompter::Current().PickFolder(nullptr, prompt, m_startupFolder);
            if (chosen.isEmpty()) {
                FatalExit(1);
                return false;
            }
            WriteSetting(APPLICATION, LOCAL_PATH, chosen);
        }
    }

    // 5. First start: the first-run setup chooses language, folder and port.
    if (ReadSetting(APPLICATION, STATUS, Text(STATUS_DEFAULT)) == Text(STATUS_FIRST_RUN)) {
        // The errors the setup reports (no COM port, say) need their texts:
        // the error-message file that the shipped settings name is loaded
        // now already. Without it they show their keys, as before.
        m_errReader.LoadFromFolder(m_startupFolder,
                                   ReadSetting(APPLICATION, ERROR_FILE, QString()));
        const FirstRunChoice choice = RunFirstRunSetup();
        if (!choice.accepted || choice.language.isEmpty() || choice.folder.isEmpty()) {
            FatalExit(1);
            return false;
        }
        const QString languageFile =
            Text(LANGUAGE_FILE_PREFIX) + choice.language + Text(LANGUAGE_FILE_SUFFIX);
        WriteSetting(APPLICATION, LANGUAGE, languageFile);
        WriteSetting(APPLICATION, ERROR_FILE,
                     QString(languageFile).replace(Text(LANGUAGE_MARK), Text(ERROR_MARK)));
        LoadLanguageFile();
        WriteSetting(APPLICATION, LOCAL_PATH, choice.folder);
        WriteSetting(COM_SETUP, COM_PORT, QString::number(choice.port));
        WriteSetting(APPLICATION, STATUS, Text(STATUS_DONE));
    }

    // 6. The error-message file (the one of the language chosen at a first
    // run, on its own: no text of the early load stays).
    const QString errorFile = ReadSetting(APPLICATION, ERROR_FILE, QString());
    const QString errorPath = m_startupFolder + errorFile;
    m_errReader.Clear();
    if (!m_errReader.LoadFromFolder(m_startupFolder, errorFile)) {
        ShowMessage(QStringLiteral("Unable to locate the error-messagefile : ") + errorPath,
                    Prompter::Icon::Stop);
        FatalExit(1);
        return false;
    }
    const QString noItems = m_errReader.GetText(Text(TextKeys::NO_ITEM_IN_LIST));
    m_targetList->SetEmptyText(noItems);
    m_localList->SetEmptyText(noItems);

    SetWindowTexts();               // 7
    BuildMenu();                    // 8
    m_localList->ConfigureImages(); // 9
    m_targetList->ConfigureImages();
    Connect();          // 10
    RefreshLocalList(); // 11
    return true;
}

bool QuarnUIDlg::LoadLanguageFile() {
    return m_langReader.LoadFromFolder(m_startupFolder,
                                       ReadSetting(APPLICATION, LANGUAGE, QString()));
}

bool QuarnUIDlg::IsLocalFolderValid() const {
    const QString folder = ReadSetting(APPLICATION, LOCAL_PATH, QString());
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void QuarnUIDlg::SetWindowTexts() {
    setWindowTitle(m_langReader.GetText(Text(TextKeys::APPNAME)));
    deviceLabel->setText(m_langReader.GetText(Text(TextKeys::LBL_TARGETFILES)));
    SetPathLabel(ReadSetting(APPLICATION, LOCAL_PATH, QString()));
}

void QuarnUIDlg::SetPathLabel(const QString& path) {
    // Too long for the label: the middle of the path gives way to an
    // ellipsis; the whole path is in the tool tip.
    const QString fitted =
        localLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, localLabel->width());
    if (localLabel->text() != fitted) {
        localLabel->setText(fitted);
    }
    if (localLabel->toolTip() != path) {
        localLabel->setToolTip(path);
    }
}

void QuarnUIDlg::UpdateLabels() {
    const QString devices = m_langReader.GetText(Text(TextKeys::LBL_TARGETFILES));
    if (deviceLabel->text() != devices) {
        deviceLabel->setText(devices);
    }
    SetPathLabel(ReadSetting(APPLICATION, LOCAL_PATH, QString()));
}

void QuarnUIDlg::paintEvent(QPaintEvent* event) {
    if (m_settings.IsLoaded()) {
        UpdateLabels();
    }
    QDialog::paintEvent(event);
}

void QuarnUIDlg::BuildMenu() {
    setUpdatesEnabled(false);
    const auto run = [this](int command) { OnCommand(command); };
    m_menu->Build({{TextKeys::MNU_FILE_STATION, ID_STATION}, {TextKeys::MNU_FILE_EXIT, ID_APP_EXIT}},
                  {{TextKeys::MNU_TOOLS_OPTIONS, ID_TOOLS_OPTIONS},
                   {TextKeys::MNU_TOOLS_FILES, ID_TOOLS_FILES}},
                  {{TextKeys::MNU_REFRESH, ID_REFRESH}, {TextKeys::MNU_ABOUT, ID_ABOUT}}, run);
    m_menu->Retranslate(m_langReader);
    setUpdatesEnabled(true);
}

QStringList QuarnUIDlg::ColumnTitles() const {
    return {m_langReader.GetText(Text(TextKeys::HDR_FILE)),
            m_langReader.GetText(Text(TextKeys::HDR_SIZE)),
            m_langReader.GetText(Text(TextKeys::HDR_DATE)),
            m_langReader.GetText(Text(TextKeys::HDR_ATTRIB))};
}

QString QuarnUIDlg::BuildHeading() const {
    static const char* const pairs[][2] = {{TextKeys::HDR_FILE, COL1},
                                           {TextKeys::HDR_SIZE, COL2},
                                           {TextKeys::HDR_DATE, COL3},
                                           {TextKeys::HDR_ATTRIB, COL4}};
    QString heading;
    for (const auto& pair : pairs) {
        heading += m_langReader.GetText(Text(pair[0])) + QStringLiteral(", ") +
                   ReadSetting(APPLICATION, pair[1], QString()) + u';';
    }
    return heading;
}

void QuarnUIDlg::EnableCopyButtons(bool toDevice, bool fromDevice) {
    m_wantToDevice = toDevice;
    m_wantFromDevice = fromDevice;
    ApplyCopyButtons();
}

void QuarnUIDlg::ApplyCopyButtons() {
    // While device work runs, neither copy can start.
    const bool idle = m_session->MayStart();
    m_btnToDevice->setEnabled(m_wantToDevice && idle);
    m_btnFromDevice->setEnabled(m_wantFromDevice && idle);
}

void QuarnUIDlg::Connect() {
    EnableCopyButtons(false, false);
    const int port = LeadingNumber(ReadSetting(COM_SETUP, COM_PORT, QString()));
    const QString mode = QStringLiteral("baud=") + ReadSetting(COM_SETUP, COM_BAUD, QString()) +
                         QStringLiteral(" parity=") +
                         ReadSetting(COM_SETUP, COM_PARITY, QString()) + QStringLiteral(" data=") +
                         ReadSetting(COM_SETUP, COM_DATABIT, QString()) + QStringLiteral(" stop=") +
                         ReadSetting(COM_SETUP, COM_STOPBIT, QString());
    const QByteArray modeBytes = mode.toLocal8Bit();
    quarnDebug("Connecting to TRELM with->%s\n", modeBytes.constData());
    quarnDebug("Using Comport->%i\n", port);

    // The window is up while the port opens (a search over all ports takes
    // a while); the line at its bottom says what it waits for. A reconnect
    // waits for the device work under way.
    if (!inModalLoop) {
        show();
    }
    m_session->NoteConnectionWanted();
    m_session->RunWhenIdle([this, port, modeBytes] {
        m_session->SetPort(port, modeBytes);
        auto* job = new ConnectJob(*m_session, m_targetList->serviceMode);
        connect(job, &ConnectJob::Opened, this,
                [this, port](const DeviceLink::OpenResult& open) { OnOpened(open, port); });
        connect(job, &DeviceJob::Finished, this, [this, job] {
            if (job->OpenAnswer().call.Ok()) {
                DeviceQueryFinished(job->QueryAnswer());
            }
        });
        m_session->Start(job);
    });
}

void QuarnUIDlg::OnOpened(const DeviceLink::OpenResult& open, int port) {
    if (!open.call.Ok()) {
        quarnDebug("Not connected to TRELM\n");
        ShowMessage(ErrorTexts::OpenFailure(m_errReader, static_cast<int>(open.call.result), port),
                    Prompter::Icon::None);
        EnableCopyButtons(false, false);
        m_targetList->DeleteAllRows();
        m_targetList->SetEmptyText(DeviceFailureText(static_cast<int>(open.call.result)));
        UpdateStatusBar();
        return;
    }
    if (port == 0 && open.foundPortKnown) {
        // The port was found by searching: the next start uses it.
        WriteSetting(COM_SETUP, COM_PORT, QString::number(open.foundPort));
    }
    SetDeviceColumns();
    StartDeviceQuery();
}

void QuarnUIDlg::StartDeviceQuery() {
    // A new watch replaces an old one that has not ended.
    delete m_deviceThread.data();
    m_deviceThread = new CDeviceThread(*this, *m_session);
    m_deviceThread->m_waitText = m_langReader.GetText(Text(TextKeys::WAIT_FOR_DEVICE));
    m_deviceThread->m_stopText = GetTextOrDefault(Text(TextKeys::BTN_STOP), QStringLiteral("Stop"));
    m_deviceThread->Start();
}

bool QuarnUIDlg::IsQueryRunning() const {
    return m_session->IsConnecting() || (m_deviceThread != nullptr && m_deviceThread->IsRunning());
}

bool QuarnUIDlg::IsDeviceBusy() const {
    return m_session->IsBusy();
}

void QuarnUIDlg::DeviceQueryFinished(const CDeviceThread::QueryResult& result) {
    if (result.infoResult != TRELM_OK) {
        if (m_deviceThread != nullptr) {
            m_deviceThread->ExitInstance();
        }
        EnableCopyButtons(false, false);
        // The device pane says why it stays empty.
        m_targetList->DeleteAllRows();
        m_targetList->SetEmptyText(DeviceFailureText(static_cast<int>(result.infoResult)));
    } else {
        RefreshDeviceList(&result.listing);
        if (m_deviceThread != nullptr) {
            m_deviceThread->ExitInstance();
        }
        m_noActivateRefresh = false;
    }
    UpdateStatusBar();
    // The refresh command, run from the event loop as a posted command; not
    // after the user stopped the query or the line went away (the port is
    // closed, and a refresh would open it again).
    if (m_session->IsConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { OnCommand(ID_REFRESH); }, Qt::QueuedConnection);
    }
}

void QuarnUIDlg::RefreshLocalList() {
    m_localList->DeleteAllRows();
    m_localList->SetColumns(BuildHeading());
    const QString folder = ReadSetting(APPLICATION, LOCAL_PATH, QString());
    SetPathLabel(folder);
    m_localList->LoadFolder(folder);
}

void QuarnUIDlg::RefreshDeviceList(const DeviceLink::Listing* listing) {
    m_targetList->DeleteAllRows();
    SetDeviceColumns();
    const auto shown = [this](int result) {
        if (result == 0 || result == TargetFileList::NoFiles ||
            result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
            return;
        }
        quarnDebug("Error loading target - Error was->%i\n", result);
        ShowLibraryError(result);
        EnableCopyButtons(false, false);
    };
    if (listing != nullptr) {
        const int result = m_targetList->ShowListing(*listing);
        OnDeviceListLoaded(result);
        shown(result);
        return;
    }
    deviceActions->Load(shown);
}

void QuarnUIDlg::OnDeviceListLoaded(int result) {
    m_lastDeviceLoad = result;
    status->ShowLoad(result);
    // The line came back by itself: the status bar says so for a while.
    if (std::exchange(m_reconnecting, false) &&
        (result == 0 || result == TargetFileList::NoFiles)) {
        status->ShowReconnected();
    }
}

QString QuarnUIDlg::DeviceFailureText(int result) {
    return status->FailureText(result);
}

QString QuarnUIDlg::PortDescription() const {
    return status->PortDescription();
}

void QuarnUIDlg::RefreshAll() {
    if (m_holdRefresh) {
        return;
    }
    // A refresh asked for while device work runs waits for its end (once,
    // however often it was asked for).
    if (!m_session->MayStart()) {
        if (!m_refreshHeldBack) {
            m_refreshHeldBack = true;
            m_session->RunWhenIdle([this] {
                m_refreshHeldBack = false;
                RefreshAll();
            });
        }
        return;
    }
    EnableCopyButtons(false, false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_localList->UpdateFileLibrary();
    // When the line was lost or stopped, the listing opens the port again.
    ReloadDeviceListIfIdle();
    m_localList->Refresh();
    QGuiApplication::restoreOverrideCursor();
    m_localList->setUpdatesEnabled(true);
}

void QuarnUIDlg::ReloadDeviceListIfIdle() {
    if (!m_holdDeviceList) {
        deviceActions->Refresh();
    }
}

void QuarnUIDlg::ListDeviceAgain() {
    deviceActions->Refresh();
}

bool QuarnUIDlg::IsConnected() const {
    return m_session->DeviceAnswers();
}

ProgressWnd* QuarnUIDlg::Progress() const {
    return copyRuns->Progress();
}

void QuarnUIDlg::SetHoldDeviceList(bool flag) {
    if (flag == m_holdDeviceList) {
        return;
    }
    m_holdDeviceList = flag;
    // Not when the port was closed meanwhile (a stop, a lost line): the
    // listing would open it again.
    if (!flag && !m_session->IsReleased()) {
        deviceActions->Refresh();
    }
}

void QuarnUIDlg::SetHoldRefresh(bool flag) {
    if (flag == m_holdRefresh) {
        return;
    }
    m_holdRefresh = flag;
    if (!flag) {
        update();
    }
}

// ---- Device work -------------------------------------------------------------

void QuarnUIDlg::OnBusyChanged(bool busy) {
    ApplyCopyButtons();
    status->SetBusyCursor(busy);
    if (busy) {
        waitTimer->start();
    } else {
        waitTimer->stop();
    }
    UpdateWaitLine();
    UpdateStatusBar();
}

void QuarnUIDlg::OnSessionState(DeviceSession::State state) {
    if (state == DeviceSession::State::Lost || state == DeviceSession::State::Stopped) {
        // The port is closed: nothing may be copied until it is open again,
        // and the device pane says why it is empty.
        EnableCopyButtons(false, false);
        UpdateStatusBar();
        m_targetList->DeleteAllRows();
        m_targetList->SetEmptyText(DeviceFailureText(TRELM_ERROR_COMM_FAILED));
        return;
    }
    UpdateStatusBar();
}

void QuarnUIDlg::OnPortReturned() {
    quarnDebug("The port is back; reading the device again\n");
    m_reconnecting = true;
    RefreshAll();
}

void QuarnUIDlg::UpdateWaitLine() {
    status->UpdateWait();
}

// ---- Activation --------------------------------------------------------

// ---- Commands and closing ---------------------------------------------

void QuarnUIDlg::OnCommand(int command) {
    switch (command) {
    case ID_COPY_TO_DEVICE:
        CopyToDevice();
        break;
    case ID_COPY_FROM_DEVICE:
        CopyFromDevice();
        break;
    case ID_TOOLS_OPTIONS:
        RunOptions(m_langReader.GetText(Text(TextKeys::LBL_OPTIONS)));
        break;
    case ID_TOOLS_FILES:
        ShowStatistics();
        break;
    case ID_REFRESH:
        RefreshAll();
        break;
    case ID_ABOUT: {
        About about(m_langReader, this);
        about.exec();
        break;
    }
    case ID_STATION:
        // A window of its own beside the main window; its ports are served
        // by sessions of their own.
        StationWindow::OpenOrCreate(this, m_langReader, m_errReader);
        break;
    case ID_APP_EXIT:
        close();
        break;
    default:
        break;
    }
}

void QuarnUIDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    // The local list's column widths go into the store first; they stay
    // there even when the user then decides not to quit.
    const int columns = m_localList->header()->count();
    for (int i = 1; i <= columns; ++i) {
        m_settings.WriteValue(Text(APPLICATION), Text(COL_PREFIX) + QString::number(i),
                              QString::number(m_localList->columnWidth(i - 1)));
    }
    reject();
}

void QuarnUIDlg::accept() {}

void QuarnUIDlg::reject() {
    // The question is asked also while the device is busy; a second close
    // request while it is open adds nothing.
    if (askingQuit) {
        return;
    }
    askingQuit = true;
    const bool quit = AskQuit();
    askingQuit = false;
    if (!quit) {
        return;
    }
    if (m_settings.IsLoaded()) {
        layout->Save(m_settings);
    }
    // A copy under way stops at its next packet; the end of the program
    // does not wait for a device that stays silent (see DeviceLink).
    m_session->Link().RequestCancel();
    QDialog::done(QDialog::Rejected);
}

bool QuarnUIDlg::AskQuit() {
    DlgQuit question(m_langReader, this);
    // The main window may be disabled by a device operation; its question
    // is not.
    question.setEnabled(true);
    return question.exec() == QDialog::Accepted;
}

QuarnUIDlg::FirstRunChoice QuarnUIDlg::RunFirstRunSetup() {
    RunOnce setup(*this, this);
    FirstRunChoice choice;
    if (setup.exec() == QDialog::Accepted) {
        choice.accepted = true;
        choice.language = setup.SelectedLanguage();
        choice.folder = setup.FolderPath();
        choice.port = setup.SelectedPort();
    }
    return choice;
}

void QuarnUIDlg::RunOptions(const QString& caption) {
    // The pages act through their own apply steps and messages.
    COptions sheet(caption, *this, this);
    const bool accepted = sheet.exec() == QDialog::Accepted;
    // OK with the line lost or stopped opens the port again, with the same
    // settings (a changed port has reconnected already).
    if (accepted && !m_session->IsConnected() && !IsQueryRunning()) {
        RefreshAll();
    }
}

// ---- Copies ----------------------------------------------------------------

// ---- Window state and status bar ------------------------------------------

void QuarnUIDlg::SetDeviceColumns() {
    m_targetList->SetColumns(BuildHeading());
    // The device list keeps the widths it had when the window was closed.
    layout->RestoreDeviceColumns(m_settings);
}

void QuarnUIDlg::UpdateStatusBar() {
    status->Update();
}

// ---- Errors and statistics ----------------------------------------------

QString QuarnUIDlg::LibraryErrorText(int code) {
    return ErrorTexts::Library(m_errReader, code, m_session->Link().LastDeviceError());
}

void QuarnUIDlg::ShowLibraryError(int code) {
    ShowMessage(LibraryErrorText(code), Prompter::Icon::None);
}

QString QuarnUIDlg::GetDeviceErrorText() {
    // Read by the link right after the call that failed.
    return ErrorTexts::Device(m_errReader, m_session->Link().LastDeviceError());
}

QString QuarnUIDlg::ProgramErrorText(int code) const {
    return ErrorTexts::Program(m_errReader, code);
}

void QuarnUIDlg::ShowProgramError(int code) {
    ShowMessage(ProgramErrorText(code), Prompter::Icon::None);
}

void QuarnUIDlg::ShowStatistics() {
    deviceActions->Statistics([this](const StatisticsJob& job) {
        if (job.GetOutcome() != DeviceJob::Outcome::Done) {
            // A device that did not answer has no statistics to show.
            if (job.GetOutcome() == DeviceJob::Outcome::Failed) {
                ShowLibraryError(job.Result());
            }
            return;
        }
        const TRELM_STATISTICS& statistics = job.Statistics();
        FileInfo info(m_langReader, this);
        // "%i": values above 2147483647 show as negative numbers.
        info.m_totalText =
            QString::asprintf("%i bytes", static_cast<int32_t>(statistics.AllocatedFileSpace));
        info.m_usedText =
            QString::asprintf("%i bytes", static_cast<int32_t>(statistics.SpaceInUse));
        info.m_totalLabel = m_langReader.GetText(Text(TextKeys::LBL_TOTAL_SPACE));
        info.m_usedLabel = m_langReader.GetText(Text(TextKeys::LBL_USED_SPACE));
        info.exec();
    });
}

// ---- Main-window messages ------------------------------------------------

int QuarnUIDlg::ChangeLanguage(const QString& languageName) {
    m_langReader.Clear();
    const QString file = Text(LANGUAGE_FILE_PREFIX) + languageName + Text(LANGUAGE_FILE_SUFFIX);
    if (!m_langReader.LoadFromFolder(m_startupFolder, file)) {
        ShowProgramError(ErrorChangeLanguage);
        return 0;
    }
    SetWindowTexts();
    BuildMenu();
    const QString errorFile = QString(file).replace(Text(LANGUAGE_MARK), Text(ERROR_MARK));
    WriteSetting(APPLICATION, LANGUAGE, file);
    WriteSetting(APPLICATION, ERROR_FILE, errorFile);
    m_errReader.LoadFromFolder(m_startupFolder, errorFile);
    // Every text of the window follows at once: the column headings keep
    // their widths, the status bar and the wait line take the new texts.
    const QStringList headings = ColumnTitles();
    m_localList->RetitleColumns(headings);
    m_targetList->RetitleColumns(headings);
    m_localList->SetEmptyText(m_errReader.GetText(Text(TextKeys::NO_ITEM_IN_LIST)));
    OnDeviceListLoaded(m_lastDeviceLoad);
    UpdateStatusBar();
    UpdateWaitLine();
    update();
    return 1;
}

bool QuarnUIDlg::UpdateFileLibrary() {
    return m_localList->UpdateFileLibrary();
}

bool QuarnUIDlg::IsServiceMode() const {
    return m_localList->serviceMode;
}

int QuarnUIDlg::ProgramError(int code) {
    ShowProgramError(code);
    return 0;
}

int QuarnUIDlg::PortAccessDenied(const QStringList& devicePaths) {
    ShowMessage(PortPermission::Hint(m_errReader, devicePaths), Prompter::Icon::Warning);
    return 0;
}

int QuarnUIDlg::Reconnect() {
    quarnDebug("Changing TRELM Com settings, and reload\n");
    Connect();
    return 1;
}

int QuarnUIDlg::ShowHidden() {
    m_localList->serviceMode = true;
    m_targetList->serviceMode = true;
    // The listing waits for a device operation under way (a reconnect that
    // the same apply started, say).
    m_session->RunWhenIdle([this] {
        RefreshDeviceList();
        RefreshLocalList();
    });
    return 1;
}

int QuarnUIDlg::FlushFileLibrary() {
    if (!m_localList->DeleteFileLibrary()) {
        ShowProgramError(ErrorFlushFileLibrary);
        return 0;
    }
    return 1;
}

int QuarnUIDlg::LibraryError(int code) {
    ShowLibraryError(code);
    return 0;
}

int QuarnUIDlg::Refresh() {
    RefreshAll();
    return 0;
}

int QuarnUIDlg::DeviceListState(int fileCount, int deviceAnswered) {
    const bool answered = deviceAnswered == 1;
    EnableCopyButtons(answered && m_localList->RowCount() > 0, answered && fileCount != 0);
    UpdateStatusBar();
    return 1;
}

int QuarnUIDlg::LocalListState(int fileCount, int /*value*/) {
    EnableCopyButtons(IsConnected() && fileCount != 0, m_wantFromDevice);
    UpdateStatusBar();
    return 1;
}
