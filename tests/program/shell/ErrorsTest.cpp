// Error reporting of the main window (library, device and program errors)
// and the statistics dialog, against the device emulator.
#include "DeviceShell.h"
#include "FileInfo.h"
#include "LanguageReader.h"
#include "ModalDialogs.h"
#include "TestFiles.h"
#include "TextKeys.h"

#include "trelm.h"

#include <QAction>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Builds a new reader from the folder's English error file on every call. The expected text
// therefore matches the file as it is on disk at that moment, including any lines the test has
// appended.
QString ErrText(const ShellFolder& folder, const char* key) {
    LanguageReader errors;
    errors.Load(folder.Path(QStringLiteral("ERR_ENGLISH.txt")));
    return errors.GetText(QLatin1String(key));
}

// Appends `line` to the folder's English error-message file.
void AppendErrorLine(const ShellFolder& folder, const QString& line) {
    const QString path = folder.Path(QStringLiteral("ERR_ENGLISH.txt"));
    // The line is wrapped in newlines so it starts on a line of its own even if the file does not
    // end with one. The trailing newline keeps a later append just as separate.
    ASSERT_TRUE(TestFiles::WriteText(path, TestFiles::ReadText(path) + u'\n' + line + u'\n'));
}

// Plain fixture for the single TEST_F below; the parameterized suites derive from DeviceShell on
// their own.
class Errors : public DeviceShell {};

// ---- Library errors ------------------------------------------------------------------

// Deletes `name` through the window's device link and waits for the answer.
TRELM_Result DeleteThroughLink(TestMainWindow& w, const char* name) {
    // Starts as TRELM_OK, so if the callback never runs before the timeout the function reports
    // success, and the caller's ASSERT_EQ against an error code fails.
    TRELM_Result result = TRELM_OK;
    bool answered = false;
    // The answer arrives through the callback, with the window as its context object. Nothing sets
    // `answered` until the event loop runs, which the wait below does.
    w.Link().DeleteFile(name, false, &w, [&](const DeviceLink::CallResult& call) {
        result = call.result;
        answered = true;
    });
    // qWaitFor spins the event loop until the flag is set or 20 seconds pass. EXPECT is used here
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    return result;
}

// One LibraryError case: `name` becomes the test name's suffix, `code` is passed to LibraryError,
// and `prepare` (optional) leaves the library with a device error for the message to report.
struct LibraryRow {
    const char* name;
    int code;
    // Brings the library into the state the message reports (may be empty):
    // a call through the window's link that fails as the message says.
    std::function<void(TestMainWindow&, devsim::Device&)> prepare;
    // Takes the folder because the expected text is read from its error file, after the test's own
    // appends.
    std::function<QString(const ShellFolder&)> expected;
};

// Rows with `prepare` first make a real call fail, so the "DeviceError was :" part has a device
// error to name. Rows with nullptr check only how a code maps to text: a bare key name, a
// looked-up text, or an empty string for TRELM_OK and for 20.
const LibraryRow kLibraryRows[] = {
    {"DeviceRefusedAFileName", TRELM_ERROR_DEVICE_ERROR,
     [](TestMainWindow& w, devsim::Device&) {
         // Only a.txt is put on the device, so deleting nope.txt makes the device refuse the name.
         // The message then names that reason after the separator.
         ASSERT_EQ(DeleteThroughLink(w, "nope.txt"), TRELM_ERROR_DEVICE_ERROR);
     },
     [](const ShellFolder& f) {
         return ErrText(f, TextKeys::TRELM_ERROR_DEVICE_ERROR) +
                QStringLiteral("\nDeviceError was :") +
                ErrText(f, TextKeys::TRELM_DEVICE_ERROR_NONE_EXISTING_FILENAME);
     }},
    {"UnknownCommandWithoutDeviceStatus", TRELM_ERROR_DEVICE_UNKNOWN_CMD,
     [](TestMainWindow& w, devsim::Device& device) {
         // A call that received no device status leaves the device error 27.
         ASSERT_TRUE(device.addFault("DELETE_NV_FILE=nak"));
         // a.txt exists, so the failure comes from the injected nak fault and not from a missing
         // file.
         ASSERT_EQ(DeleteThroughLink(w, "a.txt"), TRELM_ERROR_DEVICE_UNKNOWN_CMD);
     },
     [](const ShellFolder& f) {
         // The device-error part of the expected text is the TRELM_DEVICE_ERROR_MAX_ERROR text.
         return ErrText(f, TextKeys::TRELM_ERROR_DEVICE_UNKNOWN_CMD) +
                QStringLiteral("\nDeviceError was :") +
                ErrText(f, TextKeys::TRELM_DEVICE_ERROR_MAX_ERROR);
     }},
    {"TimeoutShowsTheKeyName", TRELM_ERROR_COMM_FAILED_TIMEOUT, nullptr,
     [](const ShellFolder&) { return QStringLiteral("TRELM_ERROR_COMM_FAILED_TIMEOUT"); }},
    {"CommFailedLooksUp", TRELM_ERROR_COMM_FAILED, nullptr,
     [](const ShellFolder& f) { return ErrText(f, TextKeys::TRELM_ERROR_COMM_FAILED); }},
    {"CodeSevenSharesTheKeyOfSix", 7, nullptr,
     [](const ShellFolder& f) { return ErrText(f, TextKeys::TRELM_ERROR_COMM_FAILED); }},
    {"CancelShowsTheKeyName", TRELM_ERROR_FILE_TRANSFER_CANCELLED, nullptr,
     [](const ShellFolder&) { return QStringLiteral("TRELM_ERROR_FILE_TRANSFER_CANCELLED"); }},
    {"SuccessIsEmpty", TRELM_OK, nullptr, [](const ShellFolder&) { return QString(); }},
    {"AboveTheTableIsEmpty", 20, nullptr, [](const ShellFolder&) { return QString(); }},
};

// Takes its rows from kLibraryRows; `folder`, `device` and `prompter` come from DeviceShell.
class LibraryErrors : public DeviceShell, public ::testing::WithParamInterface<LibraryRow> {};

TEST_P(LibraryErrors, ComposeTheMessageOfTheTable) {
    const LibraryRow& row = GetParam();
    // A text for a code that is shown by its name must not be used.
    AppendErrorLine(folder, QStringLiteral("TRELM_ERROR_COMM_FAILED_TIMEOUT=Too slow."));
    // These two texts are the ones TimeoutShowsTheKeyName and CancelShowsTheKeyName must not show.
    // They are appended before StartWindow so the window loads a file that already contains them.
    AppendErrorLine(folder,
                    QStringLiteral("TRELM_ERROR_FILE_TRANSFER_CANCELLED=You cancelled it."));
    // Gives the nak row an existing file and leaves nope.txt absent for the first row.
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    // Start-up with a linked device must show nothing, so the one message counted below comes from
    // LibraryError alone.
    ASSERT_TRUE(prompter.messages.empty());
    if (row.prepare) {
        row.prepare(w, device);
    }

    // Returns 0 for every row. For TRELM_OK and code 20 a message is still shown, with empty text.
    EXPECT_EQ(w.LibraryError(row.code), 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, row.expected(folder));
    EXPECT_EQ(prompter.messages[0].caption, QStringLiteral("Quarn File Loader"));
    EXPECT_EQ(prompter.messages[0].icon, Prompter::Icon::None);
    EXPECT_EQ(prompter.messages[0].buttons, Prompter::Buttons::Ok);
}

// Each row's name becomes the test's suffix, for example
// Codes/LibraryErrors.ComposeTheMessageOfTheTable/SuccessIsEmpty. gtest requires these names to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, LibraryErrors, ::testing::ValuesIn(kLibraryRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Program errors --------------------------------------------------------------------

struct ProgramRow {
    const char* name;
    int code;
    const char* key;
};

// Codes 1125 and 1127 share the NA_WTF key with 10000 + 28, a code outside the named ones; every
// other row has a key of its own.
const ProgramRow kProgramRows[] = {
    {"FileNotFound", 2, TextKeys::ERROR_FILE_NOT_FOUND},
    {"PathNotFound", 3, TextKeys::ERROR_PATH_NOT_FOUND},
    {"TooManyOpenFiles", 4, TextKeys::ERROR_TOO_MANY_OPEN_FILES},
    {"AccessDenied", 5, TextKeys::ERROR_ACCESS_DENIED},
    {"FileCacheUpdate", 1124, TextKeys::ERR_FILECACHE_UPDATE},
    {"FlushFailed", 1125, TextKeys::NA_WTF},
    {"FileCacheNotFound", 1126, TextKeys::ERR_FILE_CACHE_NOT_FOUND},
    {"NoFolderChosen", 1127, TextKeys::NA_WTF},
    {"NoLanguageFile", 1128, TextKeys::ERR_LANG_FILE_NOT_FOUND},
    {"LanguageChange", 1129, TextKeys::ERR_UNABLE_TO_CHANGE_LANG},
    {"NoComPorts", 1130, TextKeys::ERR_NO_COMPORTS},
    {"OtherSystemError", 10000 + 28, TextKeys::NA_WTF},
};

class ProgramErrors : public DeviceShell, public ::testing::WithParamInterface<ProgramRow> {};

TEST_P(ProgramErrors, ShowTheTextOfTheirKey) {
    const ProgramRow& row = GetParam();
    TestMainWindow& w = StartWindow();
    ASSERT_TRUE(prompter.messages.empty());
    // ProgramError returns 0 after showing exactly one message.
    EXPECT_EQ(w.ProgramError(row.code), 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    const QString expected = ErrText(folder, row.key);
    // A key missing from the file would come back as the key itself, and the comparison below
    // would then pass for the wrong reason; this check rules that out.
    EXPECT_NE(expected, QLatin1String(row.key)) << "the shipped file defines the key";
    EXPECT_EQ(prompter.messages[0].text, expected);
    EXPECT_EQ(prompter.messages[0].caption, QStringLiteral("Quarn File Loader"));
    EXPECT_EQ(prompter.messages[0].icon, Prompter::Icon::None);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProgramErrors, ::testing::ValuesIn(kProgramRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Errors, ProgramErrorWithoutItsKeyShowsTheKeyName) {
    // An error-message file without "NA//wtf".
    const QString path = folder.Path(QStringLiteral("ERR_ENGLISH.txt"));
    // Splitting on '\n' and joining again keeps every other line as it was. Only the lines that
    // define the key are dropped.
    QStringList lines = TestFiles::ReadText(path).split(u'\n');
    lines.erase(
        std::remove_if(lines.begin(), lines.end(),
                       [](const QString& l) { return l.startsWith(QStringLiteral("NA//wtf")); }),
        lines.end());
    ASSERT_TRUE(TestFiles::WriteText(path, lines.join(u'\n')));
    TestMainWindow& w = StartWindow();
    ASSERT_TRUE(prompter.messages.empty());

    // 1127 is one of the codes mapped to NA_WTF in kProgramRows. With its definition gone, the
    // message is the key string itself.
    w.ProgramError(1127);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("NA//wtf"));
}

// ---- Statistics --------------------------------------------------------------------------

struct Statistics {
    // The label fields hold the dialog's caption texts, while `total` and `used` hold the shown
    // values.
    QString title;
    QString totalLabel;
    QString usedLabel;
    QString total;
    QString used;
};

// Opens the statistics dialog through its menu command and reads it.
Statistics ShowStatistics(QuarnUIDlg& w) {
    // Stays all empty if the handler gets no dialog, so a caller's comparison fails instead of
    // reading stale data.
    Statistics shown;
    bool answered = false;
    // Registered before the trigger because it is what answers the next dialog. A null dialog
    // still sets `answered`, so the wait below ends.
    ModalDialogs::AnswerNext([&](QDialog* d) {
        answered = true;
        if (d == nullptr) {
            return;
        }
        // ctl1034 and ctl1035 are read as the two captions, ctl1032 and ctl1033 as the total and
        // used values, in the order of the struct's fields.
        shown = {d->windowTitle(), ModalDialogs::LabelText(d, "ctl1034"),
                 ModalDialogs::LabelText(d, "ctl1035"), ModalDialogs::LabelText(d, "ctl1032"),
                 ModalDialogs::LabelText(d, "ctl1033")};
        // Pressing ctl1 closes the dialog so the command can finish.
        ModalDialogs::Press(d, "ctl1");
    });
    w.findChild<QAction*>(QStringLiteral("cmd1225"))->trigger();
    // The dialog opens when the device has answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    return shown;
}

class StatisticsWithoutDevice : public DeviceShell {
protected:
    // Set in the constructor because it must hold before DeviceShell::SetUp runs, so the window
    // starts with no device on its port.
    StatisticsWithoutDevice() { linkDevice = false; }
};

// A device that does not answer has no statistics: the reason is said,
// never a dialog of zeros that looks like an empty device.
TEST_F(StatisticsWithoutDevice, SayWhyInsteadOfShowingZeros) {
    TestMainWindow& w = StartWindow();
    // The start-up said that the port could not be opened.
    const std::size_t before = prompter.messages.size();
    ASSERT_GE(before, 1u);
    // A dialog would be closed again and noted (the flag outlives the test).
    const auto dialogShown = std::make_shared<bool>(false);
    ModalDialogs::AnswerNext([dialogShown](QDialog* d) {
        if (d != nullptr) {
            *dialogShown = true;
            ModalDialogs::Press(d, "ctl1");
        }
    });
    w.findChild<QAction*>(QStringLiteral("cmd1225"))->trigger();
    // Waits first for the new message, then until the session may start again, so the command has
    // fully ended before the checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.messages.size() > before; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Session().MayStart(); }, 5000));
    // Calling TRELM_Init on the same port reproduces the failure the window met, which gives the
    // expected text without fixing a code in the test.
    const TRELM_Result expected = TRELM_Init(kCom, TRELM_DEFAULT_MODE);
    // back() is the message the statistics command added, after the start-up one.
    EXPECT_EQ(prompter.messages.back().text, w.LibraryErrorText(static_cast<int>(expected)));
    EXPECT_EQ(prompter.messages.back().caption, QStringLiteral("Quarn File Loader"));
    EXPECT_FALSE(*dialogShown);
}

struct StatisticsRow {
    const char* name;
    std::uint32_t fileSpace;
    const char* total;
};

// 1024 * 1024 = 1048576. 3000000000 is above 2147483647, so read as signed 32-bit it becomes
// 3000000000 − 4294967296 = −1294967296.
const StatisticsRow kStatisticsRows[] = {
    {"OneMegabyte", 1024 * 1024, "1048576 bytes"},
    // "%i" prints the value signed.
    {"AboveTwoGigabytesIsNegative", 3000000000u, "-1294967296 bytes"},
};

class StatisticsOfTheDevice : public DeviceShell,
                              public ::testing::WithParamInterface<StatisticsRow> {};

TEST_P(StatisticsOfTheDevice, ShowTotalAndUsedSpace) {
    // The configuration is copied, changed and written back before StartWindow, so the device
    // reports this space from its first answer.
    devsim::DeviceConfig config = device.config();
    config.maxTotalBytes = GetParam().fileSpace;
    device.setConfig(config);
    // 900 + 100 = 1000, the used value the test expects.
    Put(File("a.txt", 900));
    Put(File("b.txt", 100));
    TestMainWindow& w = StartWindow();
    const Statistics shown = ShowStatistics(w);
    EXPECT_EQ(shown.total, QLatin1String(GetParam().total));
    // The device counts the bytes of its files as space in use.
    EXPECT_EQ(shown.used, QStringLiteral("1000 bytes"));
}

INSTANTIATE_TEST_SUITE_P(Spaces, StatisticsOfTheDevice, ::testing::ValuesIn(kStatisticsRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
