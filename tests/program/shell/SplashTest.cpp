// The application object's switches, the splash (text, picture, display
// time, dismissal) and the product version record. This program carries
// version record 1.8.0.4 (VersionRecord.cpp).
#include "Splash.h"
#include "QtPrompter.h"
#include "QuarnUI.h"
#include "ReadProductVersion.h"
#include "RecordingPrompter.h"
#include "SettingsKeys.h"
#include "ShellFolder.h"
#include "TestFiles.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace SettingsKeys;

// ---- Command line ---------------------------------------------------------------------

struct SwitchRow {
    const char* name;
    QStringList arguments;
    bool splash;
};

const SwitchRow kSwitchRows[] = {
    {"NoArguments", {}, true},
    {"SlashEmbeddingUpperCase", {QStringLiteral("/EMBEDDING")}, false},
    {"DashAutomationLowerCase", {QStringLiteral("-automation")}, false},
    {"AfterOtherArguments", {QStringLiteral("file.txt"), QStringLiteral("-Automation")}, false},
    {"OtherSwitch", {QStringLiteral("/nologo")}, true},
    {"WithoutSwitchCharacter", {QStringLiteral("Embedding")}, true},
    {"LongerWord", {QStringLiteral("/Embeddings")}, true},
};

class SplashSwitches : public ::testing::TestWithParam<SwitchRow> {};

TEST_P(SplashSwitches, TurnTheSplashOff) {
    // The first entry plays the part of the program name, so every row's arguments come after it,
    // just as the real command line reaches SplashWanted.
    QStringList arguments{QStringLiteral("quarnui")};
    arguments << GetParam().arguments;
    EXPECT_EQ(QuarnUI::SplashWanted(arguments), GetParam().splash);
}

// A list holding only "-Embedding" still wants the splash: the first entry is taken as the program
// name and is never examined as a switch.
TEST(SplashSwitchesProgramName, IsNotASwitch) {
    EXPECT_TRUE(QuarnUI::SplashWanted({QStringLiteral("-Embedding")}));
}

// The lambda makes each row's name the test's name, for example
// Arguments/SplashSwitches.TurnTheSplashOff/LongerWord, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Arguments, SplashSwitches, ::testing::ValuesIn(kSwitchRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text template --------------------------------------------------------------------

struct TemplateRow {
    const char* name;
    // UTF-8 bytes, converted with QString::fromUtf8 before formatting so that non-ASCII text
    // survives.
    const char* textTemplate;
    // The expected text after filling the template with the values 1, 8 and 4.
    const char* shown;
};

// The rows expect integer conversions to take the three values in order, with flags and widths
// applied: "%03d|%-3d|%+d" gives "001|8  |+4". Once three values are used, further conversions
// stay as written; "%d.%d.%d.%d" gives "1.8.4.%d". %s, %f, %n, star widths and huge widths stay as
// written and take no value. "%%" becomes "%", a trailing lone "%" stays, and l, ll and h
// modifiers are dropped.
const TemplateRow kTemplateRows[] = {
    {"ThreeIntegers", "Version %d.%d.%d", "Version 1.8.4"},
    {"NoConversions", "Loader & Co", "Loader & Co"},
    {"IntegerVariants", "%i-%u-%x-%X-%o", "1-8-4-%X-%o"},
    {"FlagsAndWidth", "[%03d|%-3d|%+d]", "[001|8  |+4]"},
    {"PercentSign", "100%% %d", "100% 1"},
    {"FourthIntegerShownAsWritten", "%d.%d.%d.%d", "1.8.4.%d"},
    {"StringShownAsWritten", "%s %d", "%s 1"},
    {"WritingConversionShownAsWritten", "%n%d", "%n1"},
    {"FloatShownAsWritten", "%f %d", "%f 1"},
    {"HugeWidthShownAsWritten", "%999999999d %d", "%999999999d 1"},
    {"StarWidthShownAsWritten", "%*d", "%*d"},
    {"LengthModifierIgnored", "%ld.%lld.%hd", "1.8.4"},
    {"TrailingPercent", "%d %", "1 %"},
    {"NonAscii", "Versión %d – %d", "Versión 1 – 8"},
};

class SplashTemplate : public ::testing::TestWithParam<TemplateRow> {};

TEST_P(SplashTemplate, IsFilledSafely) {
    EXPECT_EQ(Splash::FormatVersionText(QString::fromUtf8(GetParam().textTemplate), 1, 8, 4),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Templates, SplashTemplate, ::testing::ValuesIn(kTemplateRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Version record ---------------------------------------------------------------------

TEST(ProductVersion, OfThisProgram) {
    // The outputs start at -1, so a call that reported success without writing them would fail the
    // checks below.
    int major = -1;
    int minor = -1;
    int build = -1;
    EXPECT_EQ(ReadProductVersion(OwnProgramFile(), major, minor, build), 0u);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 8);
    EXPECT_EQ(build, 4);
}

TEST(ProductVersion, OfTheBuiltProgramIsTheProjectVersion) {
    int major = -1;
    int minor = -1;
    int build = -1;
    // QUARNUI_PROGRAM and the QUARN_EXPECTED_* values are given by the build, so the check follows
    // the project version without edits here.
    EXPECT_EQ(ReadProductVersion(QStringLiteral(QUARNUI_PROGRAM), major, minor, build), 0u);
    EXPECT_EQ(major, QUARN_EXPECTED_MAJOR);
    EXPECT_EQ(minor, QUARN_EXPECTED_MINOR);
    EXPECT_EQ(build, QUARN_EXPECTED_BUILD);
}

// --version and --help print and end before any window: they work where no
// display is (a QApplication on the X11 platform without DISPLAY would end
// the program with an error instead).
TEST(CommandLine, VersionAndHelpNeedNoDisplay) {
    // The expected --version line uses the patch value, whereas the record test above compares
    // build.
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(QUARN_EXPECTED_MAJOR)
                                .arg(QUARN_EXPECTED_MINOR)
                                .arg(QUARN_EXPECTED_PATCH);
    struct Row {
        QStringList arguments;
        QString expected; // in standard output
    };
    // Rows whose expected text ends in a newline must match the whole output, as in the version
    // line. The others only need to appear somewhere in a usage text; the -h row also shows that a
    // splash switch next to it does not stop the help.
    const Row rows[] = {
        {{QStringLiteral("--version")}, QStringLiteral("quarnui ") + version + u'\n'},
        {{QStringLiteral("-v")}, QStringLiteral("quarnui ") + version + u'\n'},
        {{QStringLiteral("--help")}, QStringLiteral("--version")},
        {{QStringLiteral("-h"), QStringLiteral("/Embedding")}, QStringLiteral("/Embedding")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        QProcess program;
        // The child gets the caller's environment, but with no display variables and the xcb
        // platform forced. Any attempt to start the GUI platform would then end the process with
        // an error, which the exit-code check catches.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUARNUI_PROGRAM), row.arguments);
        // Twenty seconds at most; if the limit runs out, this test is abandoned, with no later
        // rows.
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // Standard error is read only for the failure message, so a failing start shows the
        // program's own complaint.
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // The trailing newline of the expected text decides between an exact comparison and a
        // substring check.
        if (row.expected.endsWith(u'\n')) {
            EXPECT_EQ(out, row.expected);
        } else {
            EXPECT_TRUE(out.contains(row.expected)) << out.toStdString();
            EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: "))) << out.toStdString();
        }
    }
}

struct FileRow {
    const char* name;
    // The file's bytes; nullptr: the file does not exist.
    std::function<QByteArray()> bytes;
    // The expected return value: 0 on success, otherwise an errno code such as ENODATA or ENOENT.
    uint32_t status;
    // The expected outputs, which stay at -1 whenever the reader fails.
    int major;
    int minor;
    int build;
};

// Builds the raw bytes of one ProductVersionRecord in host byte order. The record is
// zero-initialised, the marker is copied in, and then the two version words and the check value
// are set.
QByteArray RecordBytes(uint32_t ms, uint32_t ls, uint32_t check) {
    ProductVersionRecord record{};
    std::memcpy(record.marker, PRODUCT_VERSION_MARKER, sizeof record.marker);
    record.productVersionMS = ms;
    record.productVersionLS = ls;
    record.check = check;
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

// Rows without an acceptable record expect ENODATA, and the row without a file expects ENOENT. In
// every failing row the outputs are left untouched.
const FileRow kFileRows[] = {
    {"RecordAmidOtherBytes",
     [] {
         // A thousand filler bytes come first and 33 zero bytes trail, so the reader must scan
         // past both. The words (2<<16)|0 and (1<<16)|7 give major 2, minor 0 and build 7: major
         // and minor are the halves of the first word, build is the low half of the second, and
         // its high half (1) is not reported.
         return QByteArray(1000, 'x') +
                RecordBytes((2u << 16) | 0u, (1u << 16) | 7u,
                            ProductVersionCheck((2u << 16) | 0u, (1u << 16) | 7u)) +
                QByteArray(33, '\0');
     },
     0, 2, 0, 7},
    {"MarkerWithoutAValidRecord",
     [] { return QByteArray(10, 'y') + RecordBytes(1, 2, 3) + QByteArray(10, 'y'); }, ENODATA, -1,
     -1, -1},
    {"MarkerFirstThenARecord",
     [] {
         // The first record has a check value the reader rejects, and a valid one follows at once.
         // The expected 3, 1, 2 shows that scanning goes on after a rejected marker.
         return RecordBytes(5, 6, 7) +
                RecordBytes((3u << 16) | 1u, (9u << 16) | 2u,
                            ProductVersionCheck((3u << 16) | 1u, (9u << 16) | 2u));
     },
     0, 3, 1, 2},
    {"RecordCutShort", [] { return RecordBytes(1, 2, ProductVersionCheck(1, 2)).left(20); },
     ENODATA, -1, -1, -1},
    {"TextFile", [] { return QByteArray("[APPLICATION]\nSTATUS=1\n"); }, ENODATA, -1, -1, -1},
    {"EmptyFile", [] { return QByteArray(); }, ENODATA, -1, -1, -1},
    {"NoFile", nullptr, ENOENT, -1, -1, -1},
};

class ProductVersionFiles : public ::testing::TestWithParam<FileRow> {};

TEST_P(ProductVersionFiles, AreScannedForTheRecord) {
    const FileRow& row = GetParam();
    // The directory and the file in it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("program"));
    // A null bytes function writes no file, so the path does not exist and the row expects ENOENT.
    if (row.bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The row's lambda runs twice here, once to write and once for the size; each lambda
        // returns the same bytes every time.
        ASSERT_EQ(file.write(row.bytes()), row.bytes().size());
    }
    int major = -1;
    int minor = -1;
    int build = -1;
    EXPECT_EQ(ReadProductVersion(path, major, minor, build), row.status);
    // The outputs are written only on success.
    EXPECT_EQ(major, row.major);
    EXPECT_EQ(minor, row.minor);
    EXPECT_EQ(build, row.build);
}

INSTANTIATE_TEST_SUITE_P(Files, ProductVersionFiles, ::testing::ValuesIn(kFileRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The splash window ------------------------------------------------------------------

class SplashWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        // ShowSplash looks for splash.bmp in the start-up folder, so the shipped picture is copied
        // there for each test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUARN_RESOURCES_DIR "/splash.bmp"),
                                folder.Path(QStringLiteral("splash.bmp"))));
        // Showing the splash is switched on for the process as a whole; TearDown switches it off
        // again so that later tests start without it.
        Splash::SetSplashEnabled(true);
    }
    void TearDown() override {
        // A splash left over from a test is hidden, so none survives into the next test.
        if (Splash::ActiveSplash() != nullptr) {
            Splash::ActiveSplash()->HideSplash();
        }
        // Delivers pending deferred deletions now, so any splash scheduled for deletion is
        // destroyed before the fixture's members go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Splash::SetSplashEnabled(false);
    }

    // A shown main-window stand-in that the splash belongs to.
    void ShowOwner() {
        // Showing, activating and focusing the owner, then waiting for it to be exposed, makes the
        // key clicks below reach a visible, focused widget.
        owner.show();
        owner.activateWindow();
        owner.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    ShellFolder folder;
    // Records each message and folder request instead of showing it; tests read messages and
    // folderRequests afterwards.
    RecordingPrompter prompter;
    QuarnUI program; // the application-wide input filter
    // A line edit, so any key the splash does not consume appears in its text.
    QLineEdit owner;
};

TEST_F(SplashWindow, ShowsTheVersionedTextOverThePicture) {
    // A five-second wait, so the splash is still up for all the checks below.
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, SPLASH_WAIT, QStringLiteral("5000")}}));
    ShowOwner();
    Splash::ShowSplash(&owner);
    Splash* splash = Splash::ActiveSplash();
    ASSERT_NE(splash, nullptr);
    // No messages: the settings file and the picture were both found.
    EXPECT_TRUE(prompter.messages.empty());
    // The shipped English template, filled with this program's 1.8.0.4.
    EXPECT_EQ(Splash::SplashText(), QStringLiteral("Quarn File Loader  Version 1.8.4"));
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(440, 260));
    EXPECT_EQ(splash->WaitMs(), 5000);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The splash is centred on the primary screen's available area, allowing a Manhattan distance
    // of two pixels for rounding.
    EXPECT_LE((splash->geometry().center() - area.center()).manhattanLength(), 2);
    // At most one splash at a time.
    Splash::ShowSplash(&owner);
    // The second call leaves the same window in place; it does not open a new one.
    EXPECT_EQ(Splash::ActiveSplash(), splash);
}

TEST_F(SplashWindow, DisabledShowsNothing) {
    // This overrides the switch-on done in SetUp; nothing appears and nothing is reported.
    Splash::SetSplashEnabled(false);
    Splash::ShowSplash(&owner);
    EXPECT_EQ(Splash::ActiveSplash(), nullptr);
    EXPECT_TRUE(prompter.messages.empty());
}

struct WaitRow {
    const char* name;
    QString value; // null: the key is absent
    int waitMs;
};

// The rows expect 1750 when the key is absent and 0 for text without digits. " +42ms" gives 42:
// leading space and sign are accepted, and trailing text is ignored.
const WaitRow kWaitRows[] = {
    {"Absent", QString(), 1750},
    {"Number", QStringLiteral("5000"), 5000},
    {"Letters", QStringLiteral("abc"), 0},
    {"SpaceSignAndTail", QStringLiteral(" +42ms"), 42},
};

class SplashWait : public SplashWindow, public ::testing::WithParamInterface<WaitRow> {};

TEST_P(SplashWait, ComesFromTheSettings) {
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, SPLASH_WAIT, GetParam().value}}));
    // Here the owner is never shown, yet a splash is still expected.
    Splash::ShowSplash(&owner);
    ASSERT_NE(Splash::ActiveSplash(), nullptr);
    EXPECT_EQ(Splash::ActiveSplash()->WaitMs(), GetParam().waitMs);
}

INSTANTIATE_TEST_SUITE_P(Values, SplashWait, ::testing::ValuesIn(kWaitRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplashWindow, GoesWhenItsTimeIsUp) {
    // "abc" reads as a wait of 0 ms, so the splash should go at the first timer run.
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, SPLASH_WAIT, QStringLiteral("abc")}}));
    Splash::ShowSplash(&owner);
    // The QPointer becomes null once the splash object is deleted, which is what the wait below
    // polls for.
    QPointer<Splash> splash = Splash::ActiveSplash();
    ASSERT_FALSE(splash.isNull());
    // qWaitFor runs the event loop for up to two seconds while it polls.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 2000));
    EXPECT_EQ(Splash::ActiveSplash(), nullptr);
}

TEST_F(SplashWindow, MissingSettingsAndPicture) {
    ASSERT_TRUE(folder.Remove(QStringLiteral("quarnloader.ini")));
    ASSERT_TRUE(folder.Remove(QStringLiteral("splash.bmp")));
    Splash::ShowSplash(&owner);
    ASSERT_NE(Splash::ActiveSplash(), nullptr);
    // Two messages in this order: the picture is reported first, then the settings file.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Startup Screen Not Found"));
    EXPECT_EQ(prompter.messages[1].text, QStringLiteral("Settings-File not found"));
    for (const auto& shown : prompter.messages) {
        EXPECT_EQ(shown.caption, QStringLiteral("Error.."));
        EXPECT_EQ(shown.buttons, Prompter::Buttons::Ok);
        EXPECT_EQ(shown.icon, Prompter::Icon::None);
    }
    // No language file could be named: the text is the key itself.
    EXPECT_EQ(Splash::SplashText(), QStringLiteral("SPLASH_TEXT"));
    // Without a settings file the wait is 0, not the 1750 used when only the key is absent.
    EXPECT_EQ(Splash::ActiveSplash()->WaitMs(), 0);
    EXPECT_TRUE(Splash::ActiveSplash()->Picture().isNull());
}

// The real message box in a real event loop: the key that dismisses
// "Startup Screen Not Found" reaches the box, and the splash is still whole
// afterwards (the splash's input filter once took the key and deleted the
// splash under the running ShowSplash).
TEST_F(SplashWindow, ItsMessageBoxGetsTheKeyThatDismissesIt) {
    // Removing only the picture leads to exactly one message, the one the timer below must answer.
    ASSERT_TRUE(folder.Remove(QStringLiteral("splash.bmp")));
    QtPrompter real;
    // The real prompter shows a modal box, so ShowSplash blocks inside that box's event loop until
    // Return closes it.
    Prompter::Install(&real);
    int keysSent = 0;
    QTimer presser;
    // The timer fires inside the modal loop and presses Return on whatever modal widget is active
    // at that moment.
    presser.setInterval(50);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++keysSent;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    presser.start();
    Splash::ShowSplash(&owner);
    presser.stop();
    // The recording prompter is restored before the real one goes out of scope.
    Prompter::Install(&prompter);

    // One key closed the box; had the key not reached it, the timer would have gone on pressing.
    EXPECT_EQ(keysSent, 1);
    // Pending deletions are flushed, so a splash wrongly scheduled for deletion would already be
    // gone at the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(Splash::ActiveSplash(), nullptr);
    EXPECT_TRUE(Splash::ActiveSplash()->isVisible());
    EXPECT_TRUE(Splash::ActiveSplash()->Picture().isNull());
}

TEST_F(SplashWindow, AKeyHidesItAndIsConsumed) {
    // A one-minute wait, so only the key can hide the splash during the test.
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, SPLASH_WAIT, QStringLiteral("60000")}}));
    ShowOwner();
    Splash::ShowSplash(&owner);
    ASSERT_NE(Splash::ActiveSplash(), nullptr);
    // The key hides the splash and is consumed, so the owner's text stays empty.
    QTest::keyClick(&owner, Qt::Key_X);
    EXPECT_EQ(Splash::ActiveSplash(), nullptr);
    EXPECT_EQ(owner.text(), QString());
    // The next key is the owner's again.
    QTest::keyClick(&owner, Qt::Key_Y);
    EXPECT_EQ(owner.text(), QStringLiteral("y"));
}

struct ButtonRow {
    const char* name;
    Qt::MouseButton button;
};

const ButtonRow kButtonRows[] = {
    {"Left", Qt::LeftButton},
    {"Right", Qt::RightButton},
    {"Middle", Qt::MiddleButton},
};

class SplashClick : public SplashWindow, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(SplashClick, HidesItAndIsConsumed) {
    ASSERT_TRUE(folder.WriteSettings({{APPLICATION, SPLASH_WAIT, QStringLiteral("60000")}}));
    // The button is the owner, and its pressed signal counts the presses that reach it.
    QPushButton button(QStringLiteral("press"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::pressed, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    Splash::ShowSplash(&button);
    ASSERT_NE(Splash::ActiveSplash(), nullptr);

    // Each button's press hides the splash; neither the press nor the release that follows is
    // counted as a click.
    QTest::mousePress(&button, GetParam().button);
    EXPECT_EQ(Splash::ActiveSplash(), nullptr);
    QTest::mouseRelease(&button, GetParam().button);
    EXPECT_EQ(clicks, 0);
    // The splash is gone: a further press reaches the button.
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, SplashClick, ::testing::ValuesIn(kButtonRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplashWindow, InputGoesOnWhenNoSplashIsShown) {
    ShowOwner();
    // With no splash up, the input filter passes keys through to the owner.
    QTest::keyClick(&owner, Qt::Key_Z);
    EXPECT_EQ(owner.text(), QStringLiteral("z"));
}

} // namespace
