// The main window against the device emulator on a real pseudo-terminal:
// the start-up query, the buttons, activation, language change, reconnect
// and closing.
#include "DeviceShell.h"
#include "LanguageReader.h"
#include "LanguageSelector.h"
#include "LocalFileList.h"
#include "ModalDialogs.h"
#include "Options.h"
#include "PropPageLanguage.h"
#include "SettingsKeys.h"
#include "TargetFileList.h"
#include "TextKeys.h"
#include "WaitAny.h"

#include "devsim/CommandTable.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;
using Strings = std::vector<std::string>;

// Expectations are read from the same shipped text files the window loads, so they follow any
// change of wording.
LanguageReader Texts(const ShellFolder& folder, const char* file) {
    LanguageReader reader;
    reader.Load(folder.Path(QLatin1String(file)));
    return reader;
}

// Plain fixture for the TEST_F cases below.
class MainWindow : public DeviceShell {};

// ---- Start-up query -----------------------------------------------------------------

TEST_F(MainWindow, StartWithThreeDeviceFilesFillsTheDeviceList) {
    Put(File("a.txt", 900));
    Put(File("b.bin", 2048, devsim::NvFile::ReadOnly));
    Put(File("c.dat", 12800));
    PutLocal("local.txt", 10);

    TestMainWindow& w = StartWindow();
    const TargetFileList& list = *w.TargetList();
    // Column reads one column of every row, top to bottom.
    EXPECT_EQ(Column(list, 0), (Strings{"c.dat", "b.bin", "a.txt"}));
    // Worked sizes: 12800 / 1024 = 12.5 gives "12.5 KB", 2048 / 1024 = 2 gives "2.00 KB", and 900
    // is shown in bytes.
    EXPECT_EQ(Column(list, 1), (Strings{"12.5 KB", "2.00 KB", "900 bytes"}));
    EXPECT_EQ(Column(list, 2),
              (Strings{"03/07/24  09:05:03", "03/07/24  09:05:03", "03/07/24  09:05:03"}));
    // Only b.bin was put with the ReadOnly attribute, so only its row shows "r".
    EXPECT_EQ(Column(list, 3), (Strings{"", "r", ""}));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(w.IsConnected());
    EXPECT_FALSE(w.NoActivateRefresh());
    EXPECT_TRUE(ButtonEnabled("ctl1007"));
    EXPECT_TRUE(ButtonEnabled("ctl1021"));
    // Listed by the query, then again by the refresh command it posted (and
    // once more when the window system activates the window only after the
    // query).
    EXPECT_GE(device.requestCount(devsim::cmd::GetNvFileInfoList), 2u);
    EXPECT_LE(device.requestCount(devsim::cmd::GetNvFileInfoList), 3u);
    // The watch is over: the main window takes input, the wait window is gone.
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.isVisible());
    // A null thread means the object that ran the start-up query has gone.
    EXPECT_EQ(w.DeviceThread(), nullptr);
    // Both lists take their headings and widths from the settings.
    const LanguageReader english = Texts(folder, "LANG_ENGLISH.txt");
    EXPECT_EQ(list.headerItem()->text(0), english.GetText(QLatin1String(TextKeys::HDR_FILE)));
    // 120 and 130 are the widths the settings give, the same ones BuildHeading reports below.
    EXPECT_EQ(list.columnWidth(0), 120);
    EXPECT_EQ(w.LocalList()->columnWidth(2), 130);
    EXPECT_EQ(Column(*w.LocalList(), 0), Strings{"local.txt"});
}

// How many files to put on each side, and whether ctl1007 (toDevice) and ctl1021 (fromDevice)
// should be enabled afterwards.
struct ButtonRow {
    const char* name;
    int deviceFiles;
    int localFiles;
    bool toDevice;
    bool fromDevice;
};

// In every row toDevice follows whether local files exist and fromDevice whether device files
// exist, each independent of the other side.
const ButtonRow kButtonRows[] = {
    {"FilesOnBothSides", 2, 1, true, true},
    {"EmptyDevice", 0, 1, true, false},
    {"EmptyLocalFolder", 2, 0, false, true},
    {"NothingAnywhere", 0, 0, false, false},
};

class MainWindowButtons : public DeviceShell, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(MainWindowButtons, FollowTheStateMessagesOfBothLists) {
    const ButtonRow& row = GetParam();
    // Three names cover the largest count in kButtonRows, which is 2.
    const char* const names[] = {"a.txt", "b.txt", "c.txt"};
    for (int i = 0; i < row.deviceFiles; ++i) {
        Put(File(names[i], 10));
    }
    for (int i = 0; i < row.localFiles; ++i) {
        PutLocal(names[i], 10);
    }
    TestMainWindow& w = StartWindow();
    EXPECT_TRUE(w.IsConnected());
    EXPECT_EQ(ButtonEnabled("ctl1007"), row.toDevice);
    EXPECT_EQ(ButtonEnabled("ctl1021"), row.fromDevice);
    // The empty-list text comes from the error file, not the language file.
    if (row.deviceFiles == 0) {
        const LanguageReader errors = Texts(folder, "ERR_ENGLISH.txt");
        EXPECT_EQ(w.TargetList()->emptyText, errors.GetText(QLatin1String(TextKeys::HDR_EMPTY)));
    }
    EXPECT_TRUE(prompter.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(States, MainWindowButtons, ::testing::ValuesIn(kButtonRows),
                         [](const auto& info) { return std::string(info.param.name); });

class MainWindowWithoutDevice : public DeviceShell {
protected:
    // Set before SetUp runs, so the port has no device when the window starts.
    MainWindowWithoutDevice() { linkDevice = false; }
};

TEST_F(MainWindowWithoutDevice, ShowsTheLibraryErrorAndAnEmptyDeviceList) {
    PutLocal("local.txt", 10);
    // Calls the library directly for the code the window will meet. ASSERT_NE makes sure the
    // failure path is actually exercised.
    const TRELM_Result expected = TRELM_Init(kCom, TRELM_DEFAULT_MODE);
    ASSERT_NE(expected, 0u);

    TestMainWindow& w = StartWindow();
    // Exactly one message: the library error from start-up.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, w.LibraryErrorText(static_cast<int>(expected)));
    EXPECT_FALSE(prompter.messages[0].text.isEmpty());
    EXPECT_EQ(prompter.messages[0].caption, QStringLiteral("Quarn File Loader"));
    EXPECT_EQ(prompter.messages[0].icon, Prompter::Icon::None);
    EXPECT_EQ(w.TargetList()->RowCount(), 0);
    EXPECT_FALSE(ButtonEnabled("ctl1007"));
    EXPECT_FALSE(ButtonEnabled("ctl1021"));
    EXPECT_FALSE(w.IsConnected());
    EXPECT_TRUE(w.NoActivateRefresh());
    EXPECT_EQ(w.DeviceThread(), nullptr);
    EXPECT_TRUE(w.isVisible());
    // The local side is listed all the same.
    EXPECT_EQ(Column(*w.LocalList(), 0), Strings{"local.txt"});
}

// The file is put before StartWindow but becomes visible only once LinkDevice connects the
// emulator.
TEST_F(MainWindowWithoutDevice, ReconnectFindsTheDeviceThatCameLater) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    ASSERT_EQ(prompter.messages.size(), 1u);
    ASSERT_FALSE(w.IsConnected());

    LinkDevice();
    // Reconnect returns 1 and starts a new query, which WaitForQuery waits out.
    EXPECT_EQ(w.Reconnect(), 1);
    ASSERT_TRUE(w.WaitForQuery());
    EXPECT_EQ(Column(*w.TargetList(), 0), Strings{"a.txt"});
    EXPECT_TRUE(w.IsConnected());
    EXPECT_FALSE(w.NoActivateRefresh());
    EXPECT_TRUE(ButtonEnabled("ctl1021"));
    // Still one message: a successful reconnect adds none.
    EXPECT_EQ(prompter.messages.size(), 1u);
}

TEST_F(MainWindow, WaitWindowAndDisabledMainWindowWhileTheQueryRuns) {
    Put(File("a.txt", 10));
    // The device takes its time with the first answer.
    ASSERT_TRUE(device.addFault("WAKE_UP_DUT@1=delay:800"));
    // Built by hand instead of through StartWindow, so the test can look at the window while the
    // query is running. OnInitDialog returns before the query ends.
    window = std::make_unique<TestMainWindow>();
    window->OnCreate();
    ASSERT_TRUE(window->OnInitDialog());

    ASSERT_TRUE(window->IsQueryRunning());
    // The port opens on the device link's thread; then the query starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->DeviceThread() != nullptr; }, 5000));
    EXPECT_FALSE(window->isEnabled());
    const WaitAny* wait = window->DeviceThread()->WaitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    const LanguageReader english = Texts(folder, "LANG_ENGLISH.txt");
    EXPECT_EQ(wait->windowTitle(), english.GetText(QLatin1String(TextKeys::WAIT_FOR_DEVICE)));
    // A close request asks the quit question as usual, even while the
    // window waits for the device; No keeps it. Escape does not reach the
    // disabled window.
    bool asked = false;
    // ctl2 answers No.
    ModalDialogs::AnswerNext([&](QDialog* d) { asked = ModalDialogs::Press(d, "ctl2"); });
    window->close();
    EXPECT_TRUE(asked);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsQueryRunning());

    // Waits until the 800 ms delay is over and the query has finished.
    ASSERT_TRUE(window->WaitForQuery());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->DeviceThread(), nullptr);
    EXPECT_EQ(Column(*window->TargetList(), 0), Strings{"a.txt"});
}

// ---- Activation ------------------------------------------------------------------------

void Activate(QWidget* window) {
    // sendEvent delivers the activation synchronously, without depending on the window system.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
}

TEST_F(MainWindow, ActivationRefreshesBothLists) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    ASSERT_FALSE(w.NoActivateRefresh());
    Put(File("b.txt", 10));
    PutLocal("new.txt", 10);

    Activate(&w);
    // Lets whatever the activation posted run before WaitForIdle checks for idleness.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(Column(*w.TargetList(), 0), (Strings{"b.txt", "a.txt"}));
    EXPECT_EQ(Column(*w.LocalList(), 0), Strings{"new.txt"});
}

TEST_F(MainWindow, ActivationByAMouseClickDoesNotRefresh) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    // Counted after start-up, so the final comparison sees only requests made after the click.
    const auto listings = device.requestCount(devsim::cmd::GetNvFileInfoList);
    Put(File("b.txt", 10));

    Activate(&w);
    // A press at (5, 5) of the list, sent to its viewport, where item views take their mouse
    // events.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                      w.TargetList()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w.TargetList()->viewport(), &press);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(Column(*w.TargetList(), 0), Strings{"a.txt"});
    EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoList), listings);
}

TEST_F(MainWindow, NoActivationRefreshBeforeAQuerySucceeded) {
    // The device refuses every wake-up: the query fails.
    ASSERT_TRUE(device.addFault("WAKE_UP_DUT=nak"));
    TestMainWindow& w = StartWindow();
    ASSERT_TRUE(w.NoActivateRefresh());
    EXPECT_FALSE(w.IsConnected());
    EXPECT_FALSE(ButtonEnabled("ctl1021"));
    // With faults cleared and a file present the device would now answer, so unchanged counts show
    // the activation never tried.
    device.clearFaults();
    Put(File("a.txt", 10));
    const auto wakeUps = device.requestCount(devsim::cmd::WakeUpDut);

    Activate(&w);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(device.requestCount(devsim::cmd::WakeUpDut), wakeUps);
    EXPECT_EQ(w.TargetList()->RowCount(), 0);
}

TEST_F(MainWindow, HoldFlagsKeepTheListsStill) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    Put(File("b.txt", 10));

    // With both holds set, neither the refresh command nor ReloadDeviceListIfIdle may change the
    // list.
    w.SetHoldRefresh(true);
    w.SetHoldDeviceList(true);
    w.OnCommand(QuarnUIDlg::ID_REFRESH);
    w.ReloadDeviceListIfIdle();
    EXPECT_EQ(Column(*w.TargetList(), 0), Strings{"a.txt"});
    // Clearing the device-list hold reloads the device list once.
    w.SetHoldDeviceList(false);
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(Column(*w.TargetList(), 0), (Strings{"b.txt", "a.txt"}));
    w.SetHoldRefresh(false);
    EXPECT_FALSE(w.HoldRefresh());
    EXPECT_FALSE(w.HoldDeviceList());
}

// ---- Menu and language --------------------------------------------------------------

TEST_F(MainWindow, MenuIsBuiltFromTheLanguageTexts) {
    TestMainWindow& w = StartWindow();
    const LanguageReader english = Texts(folder, "LANG_ENGLISH.txt");
    auto text = [&](const char* key) { return english.GetText(QLatin1String(key)); };
    const QList<QAction*> top = w.MenuBar()->actions();
    // File and Tools carry submenus; Refresh and About are direct commands, identified by their
    // data IDs.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0]->text(), text(TextKeys::MNU_FILE));
    EXPECT_EQ(top[1]->text(), text(TextKeys::MNU_TOOLS));
    // The menu bar names Refresh's key after the text.
    EXPECT_EQ(top[2]->text(), text(TextKeys::MNU_REFRESH) + QStringLiteral("  (F5)"));
    EXPECT_EQ(top[2]->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(top[2]->data().toInt(), QuarnUIDlg::ID_REFRESH);
    EXPECT_EQ(top[3]->text(), text(TextKeys::MNU_ABOUT));
    EXPECT_EQ(top[3]->data().toInt(), QuarnUIDlg::ID_ABOUT);
    ASSERT_NE(top[0]->menu(), nullptr);
    ASSERT_EQ(top[0]->menu()->actions().size(), 2);
    EXPECT_EQ(top[0]->menu()->actions()[0]->text(), text(TextKeys::MNU_FILE_STATION));
    EXPECT_EQ(top[0]->menu()->actions()[0]->data().toInt(), QuarnUIDlg::ID_STATION);
    EXPECT_EQ(top[0]->menu()->actions()[1]->text(), text(TextKeys::MNU_FILE_EXIT));
    EXPECT_EQ(top[0]->menu()->actions()[1]->data().toInt(), QuarnUIDlg::ID_APP_EXIT);
    ASSERT_NE(top[1]->menu(), nullptr);
    const QList<QAction*> tools = top[1]->menu()->actions();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0]->text(), text(TextKeys::MNU_TOOLS_OPTIONS));
    EXPECT_EQ(tools[0]->data().toInt(), QuarnUIDlg::ID_TOOLS_OPTIONS);
    EXPECT_EQ(tools[1]->text(), text(TextKeys::MNU_TOOLS_FILES));
    EXPECT_EQ(tools[1]->data().toInt(), QuarnUIDlg::ID_TOOLS_FILES);
    EXPECT_EQ(w.windowTitle(), text(TextKeys::APPNAME));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("ctl1003"))->text(),
              text(TextKeys::LBL_TARGETFILES));
    // One "text, width;" entry per column, with widths 120, 80, 130 and 40.
    EXPECT_EQ(w.BuildHeading(), QStringLiteral("%1, 120;%2, 80;%3, 130;%4, 40;")
                                    .arg(text(TextKeys::HDR_FILE), text(TextKeys::HDR_SIZE),
                                         text(TextKeys::HDR_DATE), text(TextKeys::HDR_ATTRIB)));
}

TEST_F(MainWindow, LanguageChangeSwitchesTextsAndSettings) {
    TestMainWindow& w = StartWindow();
    // "DEUTSCH" selects LANG_DEUTSCH.txt and ERR_DEUTSCH.txt, which are stored in the settings as
    // checked below.
    EXPECT_EQ(w.ChangeLanguage(QStringLiteral("DEUTSCH")), 1);
    const LanguageReader german = Texts(folder, "LANG_DEUTSCH.txt");
    EXPECT_EQ(w.windowTitle(), german.GetText(QLatin1String(TextKeys::APPNAME)));
    EXPECT_EQ(w.MenuBar()->actions()[0]->text(), german.GetText(QLatin1String(TextKeys::MNU_FILE)));
    EXPECT_EQ(w.Settings().ReadValue(QLatin1String(APPLICATION), QLatin1String(LANGUAGE), {}),
              QStringLiteral("LANG_DEUTSCH.txt"));
    EXPECT_EQ(w.Settings().ReadValue(QLatin1String(APPLICATION), QLatin1String(ERROR_FILE), {}),
              QStringLiteral("ERR_DEUTSCH.txt"));
    const LanguageReader germanErrors = Texts(folder, "ERR_DEUTSCH.txt");
    EXPECT_EQ(w.ErrReader().GetText(QLatin1String(TextKeys::HDR_EMPTY)),
              germanErrors.GetText(QLatin1String(TextKeys::HDR_EMPTY)));
    EXPECT_TRUE(prompter.messages.empty());
}

// The options sheet is started from the Tools menu, with the keyboard; Apply
// switches the language while that menu is still handling its key, then OK
// closes the sheet, and the menus are used again. The menus are the same
// objects throughout, now in the new language, and every text of the window
// follows at once.
TEST_F(MainWindow, LanguageSwitchByApplyUnderTheMenuThatStartedItKeepsTheMenusWhole) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const LanguageReader german = Texts(folder, "LANG_DEUTSCH.txt");
    const auto de = [&german](const char* key) { return german.GetText(QLatin1String(key)); };
    // A QPointer turns null if its menu is deleted, which is how the test later shows the same
    // menu objects survived.
    QPointer<QMenu> tools = w.findChild<QMenu*>(QStringLiteral("menuTools"));
    QPointer<QMenu> file = w.findChild<QMenu*>(QStringLiteral("menuFile"));
    ASSERT_FALSE(tools.isNull());
    QAction* options = w.findChild<QAction*>(QStringLiteral("cmd1027"));
    ASSERT_NE(options, nullptr);

    bool answered = false;
    ModalDialogs::AnswerNext([&](QDialog* dialog) {
        // An ASSERT inside this lambda returns only from the lambda.
        auto* sheet = qobject_cast<COptions*>(dialog);
        ASSERT_NE(sheet, nullptr);
        LanguageSelector& languages = sheet->LanguagePage().Languages();
        const int german = languages.findText(QStringLiteral("DEUTSCH"));
        ASSERT_GE(german, 0);
        languages.setCurrentIndex(german);
        // setCurrentIndex does not emit activated, which QComboBox emits only on user interaction,
        // so it is emitted by hand to act as the user's choice.
        emit languages.activated(german);
        ASSERT_TRUE(ModalDialogs::Press(sheet, "ctl12321")); // Apply
        // While the sheet is still open: menus, headings, label and status
        // bar speak German already.
        EXPECT_EQ(tools->title(), de(TextKeys::MNU_TOOLS));
        EXPECT_EQ(w.TargetList()->headerItem()->text(1), de(TextKeys::HDR_SIZE));
        EXPECT_EQ(w.LocalList()->headerItem()->text(2), de(TextKeys::HDR_DATE));
        EXPECT_TRUE(w.StatusConnection().contains(QStringLiteral("Geräteinformation")))
            << w.StatusConnection().toStdString();
        EXPECT_TRUE(w.StatusLocalFiles().startsWith(QStringLiteral("Lokale Dateien")));
        answered = ModalDialogs::Press(sheet, "ctl1"); // OK
    });
    // Return on the active Options action opens the sheet from inside the menu's key handling,
    // which is where the handler's Apply takes effect.
    tools->popup(w.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
    tools->setActiveAction(options);
    QTest::keyClick(tools, Qt::Key_Return);
    ASSERT_TRUE(answered);
    // Runs pending deleteLater calls now, so a menu scheduled for deletion by the switch would
    // already show as null below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_FALSE(tools.isNull());
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(tools->title(), de(TextKeys::MNU_TOOLS));
    EXPECT_EQ(options->text(), de(TextKeys::MNU_TOOLS_OPTIONS));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("ctl1003"))->text(),
              de(TextKeys::LBL_TARGETFILES));
    // The menus are used again: the File menu opens and closes with the
    // keyboard, the Tools menu is opened once more.
    file->popup(w.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::keyClick(file, Qt::Key_Escape);
    tools->popup(w.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
    QTest::keyClick(tools, Qt::Key_Escape);
    // Still four top-level entries after the switch.
    EXPECT_EQ(w.MenuBar()->actions().size(), 4);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(MainWindow, LanguageChangeWithoutAFileReportsAndLeavesKeys) {
    TestMainWindow& w = StartWindow();
    // There is no file for "KLINGON", so ChangeLanguage returns 0, reports the error once and
    // leaves the language setting as it was.
    EXPECT_EQ(w.ChangeLanguage(QStringLiteral("KLINGON")), 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    const LanguageReader errors = Texts(folder, "ERR_ENGLISH.txt");
    EXPECT_EQ(prompter.messages[0].text,
              errors.GetText(QLatin1String(TextKeys::ERR_UNABLE_TO_CHANGE_LANG)));
    // The language reader is empty now: every text shows as its key.
    EXPECT_EQ(w.LangReader().GetText(QLatin1String(TextKeys::APPNAME)),
              QLatin1String(TextKeys::APPNAME));
    EXPECT_EQ(w.Settings().ReadValue(QLatin1String(APPLICATION), QLatin1String(LANGUAGE), {}),
              QStringLiteral("LANG_ENGLISH.txt"));
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(MainWindow, ColumnWidthsReachTheSettingsFileOnExit) {
    TestMainWindow& w = StartWindow();
    // Widths set on the local list, which are expected to reach COL1 to COL4 on disk.
    const int widths[] = {150, 60, 130, 50};
    for (int i = 0; i < 4; ++i) {
        w.LocalList()->setColumnWidth(i, widths[i]);
    }
    bool asked = false;
    ModalDialogs::AnswerNext([&](QDialog* d) { asked = ModalDialogs::Press(d, "ctl1"); });
    // ctl1 answers Yes to the quit question.
    w.findChild<QAction*>(QStringLiteral("cmd57665"))->trigger();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    // Written when the window goes.
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, COL1), QStringLiteral("120"));
    window.reset();
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, COL1), QStringLiteral("150"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, COL2), QStringLiteral("60"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, COL3), QStringLiteral("130"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, COL4), QStringLiteral("50"));
}

// The settings cannot be written when the window goes (the file became
// read-only): the user is told, and the file keeps its old content.
TEST_F(MainWindow, AFailedSettingsSaveIsShownAtExit) {
    TestMainWindow& w = StartWindow();
    w.LocalList()->setColumnWidth(0, 150);
    // Puts a changed width into the store so the save on destruction has something to write.
    w.Settings().WriteValue(QLatin1String(APPLICATION), QLatin1String(COL1), QStringLiteral("150"));
    const QString settings = folder.Path(QStringLiteral("quarnloader.ini"));
    // Owner and group may only read, so the save on destruction fails.
    ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = folder.Bytes(QStringLiteral("quarnloader.ini"));
    // Cleared so the only message left is the one from destruction.
    prompter.messages.clear();
    window.reset();

    ASSERT_EQ(prompter.messages.size(), 1u);
    const LanguageReader errors = Texts(folder, "ERR_ENGLISH.txt");
    EXPECT_EQ(prompter.messages[0].text,
              errors.GetText(QLatin1String(TextKeys::ERR_SETTINGS_NOT_SAVED))
                  .replace(QStringLiteral("%s"), settings));
    EXPECT_EQ(prompter.messages[0].icon, Prompter::Icon::Warning);
    EXPECT_EQ(prompter.messages[0].buttons, Prompter::Buttons::Ok);
    EXPECT_EQ(folder.Bytes(QStringLiteral("quarnloader.ini")), before);
}

TEST_F(MainWindow, QuitQuestionAnsweredNoKeepsTheWindowOpen) {
    TestMainWindow& w = StartWindow();
    w.LocalList()->setColumnWidth(0, 155);
    const LanguageReader english = Texts(folder, "LANG_ENGLISH.txt");
    QString question;
    QString yes;
    QString no;
    ModalDialogs::AnswerNext([&](QDialog* d) {
        question = ModalDialogs::LabelText(d, "ctl1037");
        yes = d->findChild<QPushButton*>(QStringLiteral("ctl1"))->text();
        no = d->findChild<QPushButton*>(QStringLiteral("ctl2"))->text();
        ModalDialogs::Press(d, "ctl2");
    });
    w.close();
    EXPECT_EQ(question, english.GetText(QLatin1String(TextKeys::Q_REALLY_QUIT)));
    EXPECT_EQ(yes, english.GetText(QLatin1String(TextKeys::Q_YES)));
    EXPECT_EQ(no, english.GetText(QLatin1String(TextKeys::Q_NO)));
    EXPECT_TRUE(w.isVisible());
    // The widths are in the store already.
    EXPECT_EQ(w.Settings().ReadValue(QLatin1String(APPLICATION), QLatin1String(COL1), {}),
              QStringLiteral("155"));
}

TEST_F(MainWindow, EscapeAsksToQuitAndEnterDoesNothing) {
    TestMainWindow& w = StartWindow();
    w.TargetList()->setFocus();
    bool asked = false;
    ModalDialogs::AnswerNext([&](QDialog* d) { asked = ModalDialogs::Press(d, "ctl2"); });
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.isVisible());

    bool opened = false;
    // The qWait(400) below runs events for longer than the 300 passed here, so `opened` staying
    // false shows that Return opened no dialog.
    ModalDialogs::AnswerNext([&](QDialog* d) { opened = ModalDialogs::Press(d, "ctl2"); }, 300);
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::qWait(400);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(prompter.messages.empty());
}

} // namespace
