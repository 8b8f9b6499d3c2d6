// Start-up of the main window: the fatal steps (in process through the exit
// seam, and in a process of its own), the first-run seam and the check of
// the local folder.
#include "LanguageReader.h"
#include "ModalDialogs.h"
#include "RecordingPrompter.h"
#include "SettingsKeys.h"
#include "ShellFolder.h"
#include "TestFiles.h"
#include "TestMainWindow.h"
#include "TextKeys.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace SettingsKeys;

// The caption expected for error-message-file failures, and for the no-port message of the
// first-run dialog.
const QString kAppName = QStringLiteral("Quarn File Loader");

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        // An empty temporary folder, given to the program below as its list of ports.
        ASSERT_TRUE(ports.isValid());
        // No COM ports at all: the connection fails at once.
        setenv("TRELM_PORTS", ports.path().toLocal8Bit().constData(), 1);
    }
    // The variable is removed so it does not reach other tests.
    void TearDown() override { unsetenv("TRELM_PORTS"); }

    ShellFolder folder;
    QTemporaryDir ports;
    RecordingPrompter prompter;
};

// ---- Fatal steps, in process ------------------------------------------------------------

struct FatalRow {
    const char* name;
    // Runs before Start and can change the folder, the window's first-run answer or the prompter's
    // queued folders.
    std::function<void(ShellFolder&, TestMainWindow&, RecordingPrompter&)> prepare;
    // The message shown before the end; empty for none.
    std::function<QString(const ShellFolder&)> text;
    QString caption;
    Prompter::Icon icon;
    // The expected number of folder requests and first-run calls before the end.
    int folderRequests;
    int firstRunCalls;
};

const FatalRow kFatalRows[] = {
    {"SettingsMissing",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // The missing settings file is reported with a Stop icon and an empty caption.
         ASSERT_TRUE(f.Remove(QStringLiteral("quarnloader.ini")));
     },
     [](const ShellFolder&) { return QStringLiteral("Ini-File not found"); }, QString(),
     Prompter::Icon::Stop, 0, 0},
    {"LanguageFileMissing",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // The expected text is the key itself with the path appended, since no language file is
         // there to translate it.
         ASSERT_TRUE(f.Remove(QStringLiteral("LANG_ENGLISH.txt")));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("LANG_FILE_NOT_FOUND") + f.Path(QStringLiteral("LANG_ENGLISH.txt"));
     },
     QString(), Prompter::Icon::None, 0, 0},
    {"FirstStartWithoutLanguageFile",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // A first start with no language file still ends at the language step with no first-run
         // call, so the language file is loaded before the first-run step.
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, STATUS, QStringLiteral("0")}}));
         ASSERT_TRUE(f.Remove(QStringLiteral("LANG_ENGLISH.txt")));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("LANG_FILE_NOT_FOUND") + f.Path(QStringLiteral("LANG_ENGLISH.txt"));
     },
     QString(), Prompter::Icon::None, 0, 0},
    {"ErrorFileMissing",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // Error-message-file failures use the program's name as caption and a Stop icon.
         ASSERT_TRUE(f.Remove(QStringLiteral("ERR_ENGLISH.txt")));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("Unable to locate the error-messagefile : ") +
                f.Path(QStringLiteral("ERR_ENGLISH.txt"));
     },
     kAppName, Prompter::Icon::Stop, 0, 0},
    // A language or error-message file that is no regular file is not read
    // (a fifo would block the start for ever), and a name must not lead out
    // of the start-up folder: the same end as a missing file.
    {"LanguageFileIsAFifo",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         ASSERT_TRUE(f.Remove(QStringLiteral("LANG_ENGLISH.txt")));
         // A fifo with the language file's name takes the file's place.
         ASSERT_EQ(mkfifo(QFile::encodeName(f.Path(QStringLiteral("LANG_ENGLISH.txt"))), 0600), 0);
     },
     [](const ShellFolder& f) {
         return QStringLiteral("LANG_FILE_NOT_FOUND") + f.Path(QStringLiteral("LANG_ENGLISH.txt"));
     },
     QString(), Prompter::Icon::None, 0, 0},
    {"LanguageNameWithAFolder",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // The file exists under sub/, yet naming it with a folder part ends the start just as a
         // missing file does.
         ASSERT_TRUE(QDir(f.Path()).mkdir(QStringLiteral("sub")));
         ASSERT_TRUE(QFile::copy(f.Path(QStringLiteral("LANG_ENGLISH.txt")),
                                 f.Path(QStringLiteral("sub/LANG_ENGLISH.txt"))));
         ASSERT_TRUE(
             f.WriteSettings({{APPLICATION, LANGUAGE, QStringLiteral("sub/LANG_ENGLISH.txt")}}));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("LANG_FILE_NOT_FOUND") +
                f.Path(QStringLiteral("sub/LANG_ENGLISH.txt"));
     },
     QString(), Prompter::Icon::None, 0, 0},
    {"ErrorFileLinksToADevice",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         ASSERT_TRUE(f.Remove(QStringLiteral("ERR_ENGLISH.txt")));
         // A symbolic link to /dev/zero takes the error-message file's place.
         ASSERT_TRUE(
             QFile::link(QStringLiteral("/dev/zero"), f.Path(QStringLiteral("ERR_ENGLISH.txt"))));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("Unable to locate the error-messagefile : ") +
                f.Path(QStringLiteral("ERR_ENGLISH.txt"));
     },
     kAppName, Prompter::Icon::Stop, 0, 0},
    {"ErrorNameLeavesTheFolder",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // The message names the joined path with ".." kept as written.
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, ERROR_FILE, QStringLiteral("../x/ERR.txt")}}));
     },
     [](const ShellFolder& f) {
         return QStringLiteral("Unable to locate the error-messagefile : ") +
                f.Path(QStringLiteral("../x/ERR.txt"));
     },
     kAppName, Prompter::Icon::Stop, 0, 0},
    {"FolderPickerCancelled",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter& p) {
         // The stored folder does not exist. The one queued answer is not a folder either, so a
         // second request follows, which finds no answer left, and the start ends.
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, LOCAL_PATH, f.Path(QStringLiteral("gone"))}}));
         // A first choice that is no folder either is stored in memory only.
         p.folders.push_back(f.Path(QStringLiteral("also-gone")));
     },
     nullptr, QString(), Prompter::Icon::None, 2, 0},
    {"FirstRunCancelled",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, STATUS, QStringLiteral("0")}}));
     },
     nullptr, QString(), Prompter::Icon::None, 0, 1},
    {"FirstRunWithoutFolder",
     [](ShellFolder& f, TestMainWindow& w, RecordingPrompter&) {
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, STATUS, QStringLiteral("0")}}));
         // An accepted first-run choice whose folder is empty still ends the start after the one
         // first-run call.
         w.firstRunChoice = {true, QStringLiteral("ENGLISH"), QString(), 3};
     },
     nullptr, QString(), Prompter::Icon::None, 0, 1},
    {"StatusAbsentCountsAsFirstRun",
     [](ShellFolder& f, TestMainWindow&, RecordingPrompter&) {
         // A null value leaves STATUS absent, which starts the first-run step like "0".
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, STATUS, QString()}}));
     },
     nullptr, QString(), Prompter::Icon::None, 0, 1},
};

class FatalStartup : public Startup, public ::testing::WithParamInterface<FatalRow> {};

TEST_P(FatalStartup, EndsWithExitCode1AndSavesNothing) {
    const FatalRow& row = GetParam();
    // The window is on the heap so it can be destroyed part-way through, which is where the
    // settings would be saved.
    auto window = std::make_unique<TestMainWindow>();
    row.prepare(folder, *window, prompter);
    // The settings bytes are taken after prepare, so the row's own writes belong to the baseline.
    const QByteArray before = folder.Bytes(QStringLiteral("quarnloader.ini"));

    EXPECT_FALSE(window->Start());
    // The exit seam records the requested exit codes instead of ending the process: exactly one,
    // code 1.
    EXPECT_EQ(window->fatalExits, std::vector<int>{1});
    EXPECT_EQ(window->firstRunCalls, row.firstRunCalls);
    EXPECT_EQ(static_cast<int>(prompter.folderRequests.size()), row.folderRequests);
    // A row without a text function expects no message at all.
    if (row.text) {
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, row.text(folder));
        EXPECT_EQ(prompter.messages[0].caption, row.caption);
        EXPECT_EQ(prompter.messages[0].icon, row.icon);
        EXPECT_EQ(prompter.messages[0].buttons, Prompter::Buttons::Ok);
    } else {
        EXPECT_TRUE(prompter.messages.empty());
    }
    // Nothing further ran: no window shown, no device query.
    EXPECT_FALSE(window->isVisible());
    // No device thread means the start stopped before any device query.
    EXPECT_EQ(window->DeviceThread(), nullptr);

    // The window goes without writing the settings file, even with changes
    // in its store.
    window->Settings().WriteValue(QLatin1String(APPLICATION), QLatin1String(COL1),
                                  QStringLiteral("999"));
    window.reset();
    EXPECT_EQ(folder.Bytes(QStringLiteral("quarnloader.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, FatalStartup, ::testing::ValuesIn(kFatalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Start-ups that go on --------------------------------------------------------------

TEST_F(Startup, StatusOtherThanExactlyZeroCountsAsDone) {
    // "00" is not exactly "0", so no first run takes place, and the value is saved back unchanged.
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, STATUS, QStringLiteral("00")}}));
    auto window = std::make_unique<TestMainWindow>();
    EXPECT_TRUE(window->Start());
    EXPECT_TRUE(window->fatalExits.empty());
    EXPECT_EQ(window->firstRunCalls, 0);
    EXPECT_TRUE(prompter.folderRequests.empty());
    EXPECT_TRUE(window->isVisible());
    window.reset();
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, STATUS), QStringLiteral("00"));
}

TEST_F(Startup, FirstRunChoicesAreStored) {
    // A first start whose folder and port are empty, so only the first-run choice can fill them.
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, STATUS, QStringLiteral("0")},
                                      {APPLICATION, LOCAL_PATH, QString()},
                                      {COM_SETUP, COM_PORT, QString()}}));
    auto window = std::make_unique<TestMainWindow>();
    // The chosen language DEUTSCH is expected to become LANG_DEUTSCH.txt and ERR_DEUTSCH.txt, and
    // the port 7 to become "7" on disk.
    window->firstRunChoice = {true, QStringLiteral("DEUTSCH"), folder.LocalFolder(), 7};
    EXPECT_TRUE(window->Start());
    EXPECT_EQ(window->firstRunCalls, 1);
    EXPECT_TRUE(window->fatalExits.empty());
    // The chosen language is in use at once.
    LanguageReader german;
    // The window title must come from the German language file as soon as Start returns.
    ASSERT_TRUE(german.Load(folder.Path(QStringLiteral("LANG_DEUTSCH.txt"))));
    EXPECT_EQ(window->windowTitle(), german.GetText(QLatin1String(TextKeys::APPNAME)));
    // Destroying the window writes the settings; STATUS becomes "1" so the next start skips the
    // first run.
    window.reset();
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, LANGUAGE), QStringLiteral("LANG_DEUTSCH.txt"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, ERROR_FILE), QStringLiteral("ERR_DEUTSCH.txt"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, LOCAL_PATH), folder.LocalFolder());
    EXPECT_EQ(folder.SettingOnDisk(COM_SETUP, COM_PORT), QStringLiteral("7"));
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, STATUS), QStringLiteral("1"));
}

// A fresh installation on a machine without a usable port: the first-run
// dialog reports that no COM port was found in the words of the error-message
// file that the shipped settings name, under the program's name, although the
// error-message file proper is loaded only after the dialog.
TEST_F(Startup, FirstRunWithoutPortsShowsTheErrorTextUnderTheProgramName) {
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, STATUS, QStringLiteral("0")}}));
    LanguageReader errors;
    ASSERT_TRUE(errors.Load(folder.Path(QStringLiteral("ERR_ENGLISH.txt"))));
    const QString noPorts = errors.GetText(QLatin1String(TextKeys::ERR_NO_COMPORTS));
    // The translated text must differ from the key, so an untranslated key would not pass as a
    // match.
    ASSERT_NE(noPorts, QLatin1String(TextKeys::ERR_NO_COMPORTS));

    auto window = std::make_unique<TestMainWindow>();
    // The real first-run dialog runs instead of the canned firstRunChoice.
    window->realFirstRun = true;
    QString dialogTitle;
    size_t messagesWhileOpen = 0;
    // The handler runs when the next modal dialog opens. It records the title and how many
    // messages were shown by then, then presses the control named "ctl2".
    ModalDialogs::AnswerNext([&](QDialog* dialog) {
        ASSERT_NE(dialog, nullptr);
        dialogTitle = dialog->windowTitle();
        messagesWhileOpen = prompter.messages.size();
        ModalDialogs::Press(dialog, "ctl2");
    });
    EXPECT_FALSE(window->Start());

    EXPECT_EQ(dialogTitle, QStringLiteral("Setup Quarn-Loader"));
    // The no-port message was already shown when the dialog opened, not after it closed.
    ASSERT_EQ(messagesWhileOpen, 1u);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, noPorts);
    EXPECT_EQ(prompter.messages[0].caption, kAppName);
    // Cancelled: the program ends as before.
    EXPECT_EQ(window->fatalExits, std::vector<int>{1});
}

struct InvalidFolderRow {
    const char* name;
    // The stored LOCAL_PATH, inside the test folder (empty: an empty value).
    const char* stored;
};

const InvalidFolderRow kInvalidFolderRows[] = {
    {"Empty", ""},
    {"Missing", "nowhere"},
    {"AFile", "local/readme.txt"},
};

class InvalidLocalFolder : public Startup,
                           public ::testing::WithParamInterface<InvalidFolderRow> {};

TEST_P(InvalidLocalFolder, PickerOpensUntilAFolderIsChosen) {
    // The file makes the AFile row's stored path and the first answer name a file, not a folder.
    ASSERT_TRUE(TestFiles::WriteText(folder.Path(QStringLiteral("local/readme.txt")),
                                     QStringLiteral("text")));
    const QString stored =
        *GetParam().stored == '\0' ? QString() : folder.Path(QLatin1String(GetParam().stored));
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, LOCAL_PATH, stored}}));
    const QString wrongChoice = folder.Path(QStringLiteral("local/readme.txt"));
    // The first answer, a file, is rejected and asked again; the second is the valid local folder.
    prompter.folders = {wrongChoice, folder.LocalFolder()};

    auto window = std::make_unique<TestMainWindow>();
    EXPECT_TRUE(window->Start());
    EXPECT_TRUE(window->fatalExits.empty());
    ASSERT_EQ(prompter.folderRequests.size(), 2u);
    LanguageReader english;
    ASSERT_TRUE(english.Load(folder.Path(QStringLiteral("LANG_ENGLISH.txt"))));
    const QString format = english.GetText(QLatin1String(TextKeys::MSG_LOCAL_PATH_INVALID));
    ASSERT_TRUE(format.contains(QStringLiteral("%s")));
    // Each prompt fills the language file's %s with the rejected value: first the stored path,
    // then the wrong choice. The Empty row fills in an empty string.
    EXPECT_EQ(prompter.folderRequests[0].prompt,
              QString(format).replace(QStringLiteral("%s"), stored));
    EXPECT_EQ(prompter.folderRequests[1].prompt,
              QString(format).replace(QStringLiteral("%s"), wrongChoice));
    for (const auto& request : prompter.folderRequests) {
        // Requests have no parent window and open at the start-up folder.
        EXPECT_EQ(request.parent, nullptr);
        EXPECT_EQ(request.startFolder, folder.Path());
    }
    window.reset();
    // The folder chosen from the picker is what gets saved.
    EXPECT_EQ(folder.SettingOnDisk(APPLICATION, LOCAL_PATH), folder.LocalFolder());
}

INSTANTIATE_TEST_SUITE_P(Paths, InvalidLocalFolder, ::testing::ValuesIn(kInvalidFolderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Fatal steps in a process of its own --------------------------------------------

struct ProcessRow {
    const char* name;
    std::function<void(ShellFolder&)> prepare;
    // Names inside the test folder, passed to the probe as full paths in its arguments.
    QStringList folderAnswers;
    // The lines the program prints, given the picker's prompt template.
    std::function<QStringList(const ShellFolder&, const QString&)> expectedLines;
};

class FatalProcess : public Startup, public ::testing::WithParamInterface<ProcessRow> {};

TEST_P(FatalProcess, EndsTheProcessWithExitCode1WithoutSaving) {
    const ProcessRow& row = GetParam();
    row.prepare(folder);
    const QByteArray before = folder.Bytes(QStringLiteral("quarnloader.ini"));

    QProcess probe;
    // The probe starts in the test folder.
    probe.setWorkingDirectory(folder.Path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe build its GUI without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    QStringList arguments;
    for (const QString& answer : row.folderAnswers) {
        arguments << folder.Path(answer);
    }
    // FATAL_EXIT_PROBE is a program path given by the build.
    probe.start(QStringLiteral(FATAL_EXIT_PROBE), arguments);
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    // Here code 1 is the real exit status of the process, not a recorded request.
    EXPECT_EQ(probe.exitCode(), 1);

    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    // Empty lines, including the one after the final newline, are dropped before comparing.
    lines.removeAll(QString());
    LanguageReader english;
    ASSERT_TRUE(english.Load(folder.Path(QStringLiteral("LANG_ENGLISH.txt"))));
    EXPECT_EQ(lines, row.expectedLines(
                         folder, english.GetText(QLatin1String(TextKeys::MSG_LOCAL_PATH_INVALID))));
    // Even a real process end leaves the settings file byte for byte as before.
    EXPECT_EQ(folder.Bytes(QStringLiteral("quarnloader.ini")), before);
}

// Messages print as "MESSAGE caption|text" and folder requests as "PICK prompt".
const ProcessRow kProcessRows[] = {
    {"SettingsMissing",
     [](ShellFolder& f) { ASSERT_TRUE(f.Remove(QStringLiteral("quarnloader.ini"))); },
     {},
     [](const ShellFolder&, const QString&) {
         // The empty caption leaves nothing between "MESSAGE " and the bar.
         return QStringList{QStringLiteral("MESSAGE |Ini-File not found")};
     }},
    // The whole program, splash included, does not wait for a writer of a
    // fifo that the settings name as a text file.
    {"ErrorFileIsAFifo",
     [](ShellFolder& f) {
         ASSERT_TRUE(f.Remove(QStringLiteral("ERR_ENGLISH.txt")));
         ASSERT_EQ(mkfifo(QFile::encodeName(f.Path(QStringLiteral("ERR_ENGLISH.txt"))), 0600), 0);
     },
     {},
     [](const ShellFolder& f, const QString&) {
         return QStringList{QStringLiteral("MESSAGE ") + kAppName +
                            QStringLiteral("|Unable to locate the error-messagefile : ") +
                            f.Path(QStringLiteral("ERR_ENGLISH.txt"))};
     }},
    {"FolderPickerCancelled",
     [](ShellFolder& f) {
         ASSERT_TRUE(f.WriteSettings({{APPLICATION, LOCAL_PATH, f.Path(QStringLiteral("gone"))}}));
     },
     {QStringLiteral("also-gone")},
     [](const ShellFolder& f, const QString& format) {
         // Two prompts: the first for the stored folder, the second for the one answer, which is
         // no folder either. With no further answer, the process ends.
         return QStringList{
             QStringLiteral("PICK ") +
                 QString(format).replace(QStringLiteral("%s"), f.Path(QStringLiteral("gone"))),
             QStringLiteral("PICK ") +
                 QString(format).replace(QStringLiteral("%s"),
                                         f.Path(QStringLiteral("also-gone")))};
     }},
};

INSTANTIATE_TEST_SUITE_P(Steps, FatalProcess, ::testing::ValuesIn(kProcessRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
