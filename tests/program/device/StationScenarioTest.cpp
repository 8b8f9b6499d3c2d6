// The station as a line operator uses it, in a real window under a window
// manager (openbox, on an X server: run under xvfb-run), against emulated
// devices on real pseudo-terminals: two devices and a silent third are
// plugged in; both get the load set byte for byte, read back, with a
// record line per file and device; a new empty device on a handled port is
// loaded by itself; a device that already holds the load set gets no copy;
// the silent device, once it answers, is loaded; the window lives on.
#include "StationFixture.h"
#include "StationTile.h"
#include "StationUnit.h"
#include "StationWindow.h"

#include "devsim/CommandTable.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Station : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            FAIL() << "run this test under an X server (xvfb-run)";
        }
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            << "openbox is missing (scripts/deps.sh installs it)";
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        QTest::qWait(300);
    }

    void TearDown() override {
        windowManager.terminate();
        windowManager.waitForFinished(3000);
        StationFixture::TearDown();
    }

    StationUnit* UnitOf(const StationWindow& station, unsigned com) const {
        for (StationUnit* unit : station.Units()) {
            if (unit->Port().number == com) {
                return unit;
            }
        }
        return nullptr;
    }

    // The records of one port, in the order written.
    QList<QJsonObject> RecordsOf(unsigned com) const {
        QList<QJsonObject> found;
        for (const QJsonObject& record : Records()) {
            if (record.value(QStringLiteral("port")).toInt() == static_cast<int>(com)) {
                found.append(record);
            }
        }
        return found;
    }

    static std::uint64_t Creates(devsim::Device& device) {
        return device.requestCount(devsim::cmd::CreateNvFile);
    }

    QProcess windowManager;
};

TEST_F(Station, LoadsEveryDeviceThatAnswersAndNeverWaitsForTheSilentOne) {
    PutLoadFile(QStringLiteral("config.ini"), 82);
    PutLoadFile(QStringLiteral("table.dat"), 5000);
    PutLoadFile(QStringLiteral("readme.txt"), 700);
    const QStringList files = {QStringLiteral("config.ini"), QStringLiteral("readme.txt"),
                               QStringLiteral("table.dat")};
    Plug(7);
    Plug(8);
    devsim::Device& silent = Plug(9);
    ASSERT_TRUE(silent.addFault("*=silent"));
    WriteProfile({"[Station]", "Ports=7,8,9", "Folder=" + LoadFolder(), "Verify=1",
                  "Record=" + RecordPath(), "[Tags]", "line=3"});

    StationWindow station(ProfilePath(), texts, errors);
    station.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&station));
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.Units().size(), 3);
    StationUnit* first = UnitOf(station, 7);
    StationUnit* second = UnitOf(station, 8);
    StationUnit* third = UnitOf(station, 9);
    ASSERT_TRUE(first && second && third);

    // Both answering devices get the load set while the third stays silent.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first->Passed() == 1 && second->Passed() == 1; }, 30000));
    for (unsigned com : {7u, 8u}) {
        for (const QString& name : files) {
            EXPECT_EQ(DeviceBytes(com, name.toLatin1().constData()), LoadBytes(name))
                << "COM " << com << " " << name.toStdString();
        }
        const QList<QJsonObject> records = RecordsOf(com);
        ASSERT_EQ(records.size(), files.size()) << "COM " << com;
        for (const QJsonObject& record : records) {
            EXPECT_EQ(record.value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));
            EXPECT_EQ(record.value(QStringLiteral("verify")).toString(), QStringLiteral("passed"));
            EXPECT_EQ(record.value(QStringLiteral("command")).toString(),
                      QStringLiteral("station"));
            EXPECT_EQ(record.value(QStringLiteral("tags")).toObject().value(QStringLiteral("line")),
                      QStringLiteral("3"));
            EXPECT_EQ(record.value(QStringLiteral("sha256")).toString().size(), 64);
        }
    }
    // The silent port says that nothing answers (or how long it has waited
    // for an answer); it counts no device.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return third->GetPhase() == StationUnit::Phase::NoAnswer ||
                   third->StateText().contains(QStringLiteral("no answer for"));
        },
        10000))
        << third->StateText().toStdString();
    EXPECT_EQ(third->Passed() + third->FailedCount(), 0);

    // A new, empty device on a handled port is loaded by itself.
    Plug(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Passed() == 2; }, 30000));
    for (const QString& name : files) {
        EXPECT_EQ(DeviceBytes(7, name.toLatin1().constData()), LoadBytes(name));
    }

    // A device that already holds the load set gets no copy: the operator
    // presses Again on its tile.
    const std::uint64_t createsBefore = Creates(DeviceOn(8));
    StationTile* tile = nullptr;
    for (StationTile* candidate : station.findChildren<StationTile*>()) {
        if (&candidate->Unit() == second) {
            tile = candidate;
        }
    }
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile->findChild<QPushButton*>(QStringLiteral("again")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->Passed() == 2; }, 30000));
    EXPECT_EQ(Creates(DeviceOn(8)), createsBefore);
    const QList<QJsonObject> again = RecordsOf(8);
    ASSERT_EQ(again.size(), 2 * files.size());
    for (qsizetype i = files.size(); i < again.size(); ++i) {
        EXPECT_EQ(again[i].value(QStringLiteral("outcome")).toString(),
                  QStringLiteral("unchanged"));
    }

    // The silent device starts to answer, and gets the load set.
    silent.clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->Passed() == 1; }, 30000));
    for (const QString& name : files) {
        EXPECT_EQ(DeviceBytes(9, name.toLatin1().constData()), LoadBytes(name));
    }

    // The window lives on and says what happened.
    EXPECT_TRUE(station.isVisible());
    EXPECT_EQ(station.Passed(), 5);
    EXPECT_EQ(station.Failed(), 0);
    QTest::qWait(StationTile::RefreshMs * 2);
    EXPECT_TRUE(tile->findChild<QLabel*>(QStringLiteral("counts"))
                    ->text()
                    .contains(QStringLiteral("Passed 2")));
}

} // namespace
