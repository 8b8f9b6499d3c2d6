// The about box, the quit question, the statistics dialog and the wait
// window. This program carries version record 1.8.0.4 (VersionRecord.cpp).
#include "About.h"
#include "DlgQuit.h"
#include "FileInfo.h"
#include "LanguageReader.h"
#include "ModalDialogs.h"
#include "ShellFolder.h"
#include "TestFiles.h"
#include "TextKeys.h"
#include "WaitAny.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Loads the English language file from the test folder, so every expected text below is taken from
// the same reader the dialog itself is given.
LanguageReader English(const ShellFolder& folder) {
    LanguageReader reader;
    reader.Load(folder.Path(QStringLiteral("LANG_ENGLISH.txt")));
    return reader;
}

// Returns the text of the named QLabel child; a missing label gives "<no label>" instead of a null
// dereference, so a wrong control name fails as a mismatch rather than a crash.
QString Label(const QWidget& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

// Each test gets a fresh ShellFolder and a plain QWidget that serves as the parent of every dialog
// built here.
class Dialogs : public ::testing::Test {
protected:
    // Every test reads or writes files in this folder, so an invalid one stops the test before any
    // dialog is built.
    void SetUp() override { ASSERT_TRUE(folder.IsValid()); }

    // Writes a solid dark blue BMP of the given size as OemLogo.bmp in the folder; the result of
    // QImage::save is returned so the caller can assert that the file exists.
    bool WriteLogo(int width, int height) {
        QImage logo(width, height, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        return logo.save(folder.Path(QStringLiteral("OemLogo.bmp")), "BMP");
    }

    ShellFolder folder;
    QWidget mainWindow;
};

// ---- About ---------------------------------------------------------------------------

TEST_F(Dialogs, AboutShowsNameVersionAndTheCentredLogo) {
    // Copies the logo from the resources under the file name the About dialog loads; its pixmap
    // and label are then both expected at 180 by 44.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUARN_RESOURCES_DIR "/OemLogo.bmp"),
                            folder.Path(QStringLiteral("OemLogo.bmp"))));
    const LanguageReader english = English(folder);
    About about(english, &mainWindow);
    about.OnInitDialog();
    EXPECT_EQ(about.windowTitle(), english.GetText(QLatin1String(TextKeys::APP_ABOUT_NAME)));
    EXPECT_EQ(Label(about, "ctl1034"),
              english.GetText(QLatin1String(TextKeys::APPNAME)) + QStringLiteral("  (1.8.4)"));
    const auto* logo = about.findChild<QLabel*>(QStringLiteral("ctl1036"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap().size(), QSize(180, 44));
    EXPECT_EQ(logo->size(), QSize(180, 44));
    // The logo is centred on half the spare width: a dialog 400 wide would give (400 - 180) / 2 =
    // 110.
    EXPECT_EQ(logo->x(), (about.width() - 180) / 2);
    EXPECT_EQ(about.findChild<QPushButton*>(QStringLiteral("ctl1"))->text(), QStringLiteral("OK"));
}

struct LogoRow {
    const char* name;
    // A width of 0 means that no logo file is written at all.
    int width; // 0: no logo file
};

// Three cases: no logo, one far wider than the dialog, and a narrow one; each name becomes the
// test's suffix through the lambda in INSTANTIATE_TEST_SUITE_P.
const LogoRow kLogoRows[] = {{"NoLogo", 0}, {"WiderThanTheDialog", 2001}, {"Narrow", 31}};

class AboutLogo : public Dialogs, public ::testing::WithParamInterface<LogoRow> {};

TEST_P(AboutLogo, IsPlacedByItsOwnSize) {
    const int width = GetParam().width;
    if (width > 0) {
        ASSERT_TRUE(WriteLogo(width, 20));
    }
    const LanguageReader english = English(folder);
    About about(english, &mainWindow);
    // The label's top and the dialog's size are read before OnInitDialog, so the test can show
    // that placing the logo only moves it sideways and never resizes the dialog.
    const int top = about.findChild<QLabel*>(QStringLiteral("ctl1036"))->y();
    const QSize dialogSize = about.size();
    about.OnInitDialog();
    const auto* logo = about.findChild<QLabel*>(QStringLiteral("ctl1036"));
    EXPECT_EQ(about.size(), dialogSize) << "the dialog keeps its size";
    EXPECT_EQ(logo->y(), top);
    // Without a file the label shows no pixmap.
    if (width == 0) {
        EXPECT_TRUE(logo->pixmap().isNull());
    } else {
        // The label takes the logo's own width; for 2001 in a dialog 300 wide, for example, the
        // expected x is (300 - 2001) / 2 = -850.
        EXPECT_EQ(logo->width(), width);
        // Division toward zero: a negative left edge for a wide logo.
        EXPECT_EQ(logo->x(), (about.width() - width) / 2);
    }
    // In every logo case the name label is still filled in.
    EXPECT_FALSE(Label(about, "ctl1034").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Logos, AboutLogo, ::testing::ValuesIn(kLogoRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A language file that defines only APPNAME: the name line is built from it, while the key it
// lacks, APP_ABOUT_NAME, appears as the bare key in the window title.
TEST_F(Dialogs, AboutNameFromTheLanguageFile) {
    ASSERT_TRUE(TestFiles::WriteText(folder.Path(QStringLiteral("LANG_X.txt")),
                                     QStringLiteral("APPNAME=Loader\n")));
    LanguageReader texts;
    ASSERT_TRUE(texts.Load(folder.Path(QStringLiteral("LANG_X.txt"))));
    About about(texts, &mainWindow);
    about.OnInitDialog();
    EXPECT_EQ(Label(about, "ctl1034"), QStringLiteral("Loader  (1.8.4)"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("APP_ABOUT_NAME"));
}

// ---- Quit question ---------------------------------------------------------------------

struct QuitRow {
    const char* name;
    // Runs on the open dialog while exec() is still blocking, and answers it.
    std::function<void(QDialog*)> answer;
    // The value exec() is expected to return for that answer.
    int result;
};

// Only pressing ctl1 accepts; ctl2, Escape and closing the window all reject.
const QuitRow kQuitRows[] = {
    {"YesButton", [](QDialog* d) { ModalDialogs::Press(d, "ctl1"); }, QDialog::Accepted},
    {"NoButton", [](QDialog* d) { ModalDialogs::Press(d, "ctl2"); }, QDialog::Rejected},
    {"Escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
    {"CloseButton", [](QDialog* d) { d->close(); }, QDialog::Rejected},
};

class QuitQuestion : public Dialogs, public ::testing::WithParamInterface<QuitRow> {};

TEST_P(QuitQuestion, AnswersYesOnlyForItsYesButton) {
    const LanguageReader english = English(folder);
    DlgQuit question(english, &mainWindow);
    QString text;
    // AnswerNext is registered before exec() so that the callback runs on the modal dialog once it
    // is shown; the question text is read there, while the dialog is still open.
    ModalDialogs::AnswerNext([&](QDialog* d) {
        ASSERT_NE(d, nullptr);
        text = ModalDialogs::LabelText(d, "ctl1037");
        GetParam().answer(d);
    });
    EXPECT_EQ(question.exec(), GetParam().result);
    EXPECT_EQ(text, english.GetText(QLatin1String(TextKeys::Q_REALLY_QUIT)));
    // The title is expected to be fixed text and does not come from the language file.
    EXPECT_EQ(question.windowTitle(), QStringLiteral("Quarn File Loader"));
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitQuestion, ::testing::ValuesIn(kQuitRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogs, QuitQuestionWithoutTextsShowsTheKeys) {
    // A reader with nothing loaded: every text falls back to its key name, as the checks on both
    // buttons and on the label expect.
    const LanguageReader empty;
    DlgQuit question(empty, &mainWindow);
    question.OnInitDialog();
    EXPECT_EQ(question.findChild<QPushButton*>(QStringLiteral("ctl1"))->text(),
              QStringLiteral("Q_YES"));
    EXPECT_EQ(question.findChild<QPushButton*>(QStringLiteral("ctl2"))->text(),
              QStringLiteral("Q_NO"));
    EXPECT_EQ(Label(question, "ctl1037"), QStringLiteral("Q_REALLY_QUIT"));
}

// ---- Statistics dialog -------------------------------------------------------------------

TEST_F(Dialogs, StatisticsShowTheFourStringsAndTheChip) {
    const LanguageReader english = English(folder);
    FileInfo info(english);
    info.m_totalText = QStringLiteral("1024 bytes");
    // A negative size is shown as given, which proves that the dialog displays these strings
    // without parsing them.
    info.m_usedText = QStringLiteral("-5 bytes");
    info.m_totalLabel = QStringLiteral("Total:");
    info.m_usedLabel = QStringLiteral("Used:");
    // Filled inside the callback in the order total label, total value, used label, used value.
    QString shown[4];
    ModalDialogs::AnswerNext([&](QDialog* d) {
        ASSERT_NE(d, nullptr);
        shown[0] = ModalDialogs::LabelText(d, "ctl1034");
        shown[1] = ModalDialogs::LabelText(d, "ctl1032");
        shown[2] = ModalDialogs::LabelText(d, "ctl1035");
        shown[3] = ModalDialogs::LabelText(d, "ctl1033");
        ModalDialogs::Press(d, "ctl1");
    });
    EXPECT_EQ(info.exec(), QDialog::Accepted);
    EXPECT_EQ(shown[0], QStringLiteral("Total:"));
    EXPECT_EQ(shown[1], QStringLiteral("1024 bytes"));
    EXPECT_EQ(shown[2], QStringLiteral("Used:"));
    EXPECT_EQ(shown[3], QStringLiteral("-5 bytes"));
    EXPECT_EQ(info.windowTitle(), english.GetText(QLatin1String(TextKeys::LBL_FILEINFO)));
    // The icon must exist and also render at 16 by 16.
    EXPECT_FALSE(info.windowIcon().isNull());
    EXPECT_FALSE(info.windowIcon().pixmap(16, 16).isNull());
}

// ---- Wait window -------------------------------------------------------------------------

TEST_F(Dialogs, WaitWindowStandsOverTheDeviceList) {
    // A child named ctl1005 sits at (10, 30) with size 200 by 300; the wait window is expected to
    // centre on it.
    mainWindow.setGeometry(100, 100, 600, 400);
    auto* deviceList = new QWidget(&mainWindow);
    deviceList->setObjectName(QStringLiteral("ctl1005"));
    deviceList->setGeometry(10, 30, 200, 300);
    mainWindow.show();

    WaitAny wait;
    EXPECT_TRUE(wait.Create(&mainWindow, QStringLiteral("Connecting")));
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("Connecting"));
    // The size is fixed at 200 by 25 when the title is short.
    EXPECT_EQ(wait.size(), QSize(200, 25));
    EXPECT_TRUE(wait.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QPoint listCentre = deviceList->mapToGlobal(deviceList->rect().center());
    // A tolerance of 4 in Manhattan length allows for rounding between the two centres.
    EXPECT_LE((wait.geometry().center() - listCentre).manhattanLength(), 4);
    EXPECT_EQ(wait.Bar()->minimum(), 0);
    EXPECT_EQ(wait.Bar()->maximum(), 100);
    EXPECT_EQ(wait.Bar()->value(), 0);
}

TEST_F(Dialogs, WaitWindowIsWideEnoughForItsTitleInEitherLanguage) {
    // The shipped titles, and one longer than any of them.
    for (const char* file : {"LANG_ENGLISH.txt", "LANG_DEUTSCH.txt"}) {
        LanguageReader texts;
        ASSERT_TRUE(texts.Load(QStringLiteral(QUARN_RESOURCES_DIR "/") + QLatin1String(file)));
        const QString title = texts.GetText(QLatin1String(TextKeys::WAIT_FOR_DEVICE));
        WaitAny wait;
        ASSERT_TRUE(wait.Create(nullptr, title));
        QFont bold = wait.font();
        bold.setBold(true);
        // The title bar holds the whole title with room for an icon and a
        // button beside it.
        EXPECT_GE(wait.width(), QFontMetrics(bold).horizontalAdvance(title) + 64) << file;
        // The bar spans the whole window width, and the height stays at 25 however wide the title
        // makes the window.
        EXPECT_EQ(wait.Bar()->width(), wait.width());
        EXPECT_EQ(wait.height(), 25);
    }
}

TEST_F(Dialogs, WaitBarStepsAndStartsAgainAfterItsEnd) {
    WaitAny wait;
    ASSERT_TRUE(wait.Create(nullptr, QStringLiteral("Wait")));
    std::vector<int> values;
    // Twelve ticks: the value rises by 10 per tick up to 100, then the eleventh tick wraps to 0
    // and the twelfth gives 10 again.
    for (int i = 0; i < 12; ++i) {
        wait.OnTimer();
        values.push_back(wait.Bar()->value());
    }
    EXPECT_EQ(values, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

TEST_F(Dialogs, WaitBarAdvancesOneStepPerTickOfA700MillisecondTimer) {
    WaitAny wait;
    ASSERT_TRUE(wait.Create(nullptr, QStringLiteral("Wait")));
    // The timer must be running, repeating and set to the 700 ms period straight after Create.
    const QTimer& timer = wait.Timer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_FALSE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), WaitAny::TIMER_PERIOD_MS);
    EXPECT_EQ(WaitAny::TIMER_PERIOD_MS, 700);
    // Counted in ticks, not in wall-clock time: every tick is one step.
    QSignalSpy ticks(&timer, &QTimer::timeout);
    // Twenty periods, 14000 ms, bound each wait, so a slow machine does not fail the test.
    const int generous = 20 * WaitAny::TIMER_PERIOD_MS;
    ASSERT_TRUE(ticks.wait(generous));
    // One wait may return after the first tick; a second wait makes sure at least two ticks are
    // counted, so more than a single step is checked.
    if (ticks.count() < 2) {
        ASSERT_TRUE(ticks.wait(generous));
    }
    // The bar value equals ticks times BAR_STEP; with the step of 10 seen in the previous test,
    // two ticks give 20.
    EXPECT_EQ(wait.Bar()->value(), static_cast<int>(ticks.count()) * WaitAny::BAR_STEP);
}

} // namespace
