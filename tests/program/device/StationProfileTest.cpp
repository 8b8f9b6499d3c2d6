// The station's profile: what is wrong with it is said in words when the
// station starts, and nothing is loaded until it is fixed; a locked profile
// is changed only with the service password; quarnui --station opens the
// station window alone.
#include "ModalDialogs.h"
#include "StationFixture.h"
#include "StationProfileDialog.h"
#include "StationUnit.h"
#include "StationWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ProblemRow {
    const char* name;
    // The profile's lines besides the ports and the folder: %L is the load
    // folder, %W the work folder.
    QStringList lines;
    // Words the problem says.
    const char* says;
};

class StationProblems : public StationFixture, public ::testing::WithParamInterface<ProblemRow> {
protected:
    QStringList Lines(const QStringList& lines) const {
        QStringList filled;
        for (QString line : lines) {
            filled << line.replace(QStringLiteral("%L"), LoadFolder())
                          .replace(QStringLiteral("%W"), work.path());
        }
        return filled;
    }
};

const ProblemRow kProblemRows[] = {
    {"MissingFolder",
     {"[Station]", "Ports=7", "Folder=%W/nowhere"},
     "the load-set folder"},
    {"UnknownKey", {"[Station]", "Ports=7", "Folder=%L", "Speed=115200"}, "unknown key Speed"},
    {"UnknownSection", {"[Station]", "Ports=7", "Folder=%L", "[Extra]", "a=b"}, "unknown section"},
    {"PortThatDoesNotExist", {"[Station]", "Ports=7,9", "Folder=%L"}, "COM 9 names no port"},
    {"NoPortAtAll", {"[Station]", "Ports=7,fast", "Folder=%L"}, "'fast' is no port"},
    {"FlagThatIsNoFlag", {"[Station]", "Ports=7", "Folder=%L", "Verify=yes"}, "must be 0 or 1"},
    {"NoPortsKey", {"[Station]", "Folder=%L"}, "the key Ports is missing"},
    {"RecordIsAFolder",
     {"[Station]", "Ports=7", "Folder=%L", "Record=%W"},
     "cannot be written to"},
    {"RecordIsAFifo",
     {"[Station]", "Ports=7", "Folder=%L", "Record=%W/fifo"},
     "cannot be written to"},
    {"RecordIsALink",
     {"[Station]", "Ports=7", "Folder=%L", "Record=%W/link"},
     "cannot be written to"},
};

// Each problem is said, in words, and no device is asked for anything.
TEST_P(StationProblems, AreSaidAndNothingIsLoaded) {
    const ProblemRow& row = GetParam();
    devsim::Device& device = Plug(7);
    PutLoadFile(QStringLiteral("a.txt"), 100);
    ASSERT_EQ(::mkfifo((work.path() + QStringLiteral("/fifo")).toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(work.path() + QStringLiteral("/elsewhere.jsonl"),
                            work.path() + QStringLiteral("/link")));
    WriteProfile(Lines(row.lines));

    StationWindow station(ProfilePath(), texts, errors);
    EXPECT_FALSE(station.Start());
    const QString said = station.Problems().join(u'\n');
    EXPECT_TRUE(said.contains(QLatin1String(row.says))) << said.toStdString();
    EXPECT_TRUE(station.Units().isEmpty());
    QTest::qWait(300);
    EXPECT_TRUE(device.requestLog().empty());
    // The link leads nowhere new: nothing was made through it.
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/elsewhere.jsonl")));
}

INSTANTIATE_TEST_SUITE_P(Profiles, StationProblems, ::testing::ValuesIn(kProblemRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the profile is fixed, "Check again" starts the station, and the
// device gets the load set.
TEST_F(StationFixture, ProfileFixedAndCheckedAgainStartsTheStation) {
    Plug(7);
    PutLoadFile(QStringLiteral("a.txt"), 100);
    WriteProfile({"[Station]", "Ports=7", "Folder=" + work.path() + "/nowhere"});
    StationWindow station(ProfilePath(), texts, errors);
    ASSERT_FALSE(station.Start());

    WriteProfile({"[Station]", "Ports=7", "Folder=" + LoadFolder()});
    auto* check = station.findChild<QPushButton*>(QStringLiteral("checkAgain"));
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(station.Problems().isEmpty());
    ASSERT_EQ(station.Units().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.Passed() == 1; }, 20000));
    EXPECT_EQ(DeviceBytes(7, "a.txt"), LoadBytes(QStringLiteral("a.txt")));
}

// A locked profile: the wrong password is said and changes nothing; the
// service password opens the editor, whose change is written and used.
TEST_F(StationFixture, ALockedProfileChangesOnlyWithTheServicePassword) {
    Plug(7);
    Plug(8);
    WriteProfile({"[Station]", "Ports=7", "Folder=" + LoadFolder(), "Locked=1"});
    StationWindow station(ProfilePath(), texts, errors);
    ASSERT_TRUE(station.Start());
    auto* edit = station.findChild<QPushButton*>(QStringLiteral("editProfile"));
    ASSERT_NE(edit, nullptr);

    prompter.texts.push_back(QStringLiteral("guess"));
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(prompter.textRequests.size(), 1u);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, texts.GetText(QStringLiteral("STN_WRONG_PASSWORD")));
    EXPECT_EQ(station.Units().size(), 1);

    prompter.texts.push_back(QStringLiteral("rqztvmosa"));
    ModalDialogs::AnswerNext([](QDialog* dialog) {
        ASSERT_NE(dialog, nullptr);
        auto* ports = dialog->findChild<QLineEdit*>(QStringLiteral("ports"));
        ASSERT_NE(ports, nullptr);
        ports->setText(QStringLiteral("7,8"));
        dialog->accept();
    });
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(station.Units().size(), 2);
    EXPECT_TRUE(station.Profile().locked);
    QFile written(ProfilePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Ports=7,8"));
}

// The program started with --station opens the station window on its own
// (and ends here, once it is shown, as a smoke test of the program asks).
TEST_F(StationFixture, TheProgramOpensTheStationWithItsProfile) {
    Plug(7);
    WriteProfile({"[Station]", "Ports=7", "Folder=" + LoadFolder()});
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUARN_EXIT_ON_WINDOW"), QStringLiteral("stationWindow"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(work.path());
    program.start(QStringLiteral(QUARN_PROGRAM), {QStringLiteral("--station"), ProfilePath()});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("shown stationWindow \"Station \u00b7 station.ini\"")))
        << said.toStdString();
}

} // namespace
