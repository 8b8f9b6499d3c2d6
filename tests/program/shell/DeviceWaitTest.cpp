// Every wait for the device can be stopped, and a device that comes back on
// its COM number is found again: the Stop button of the wait line and the
// progress window's Cancel free the window at once and release the port; a
// line that went away is noticed, and F5 or the port's return reconnect.
#include "DeviceShell.h"
#include "LanguageReader.h"
#include "MainStatusBar.h"
#include "ModalDialogs.h"
#include "ProgressWnd.h"
#include "TargetFileList.h"
#include "TextKeys.h"

#include "devsim/CommandTable.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A generous bound for "at once": it proves that nothing waited for the
// library's own time-outs (25 s and more).
constexpr int kAtOnceMs = 1000;

class DeviceWait : public DeviceShell {
protected:
    QString LangText(const char* key) const {
        LanguageReader texts;
        texts.Load(folder.Path(QStringLiteral("LANG_ENGLISH.txt")));
        return texts.GetText(QLatin1String(key));
    }

    // The window is usable: enabled, no device work left, and its first
    // menu opens.
    static bool Usable(TestMainWindow& w) {
        if (!w.isEnabled() || !w.Session().MayStart()) {
            return false;
        }
        QMenu* menu = w.MenuBar()->actions().first()->menu();
        menu->popup(w.mapToGlobal(QPoint(0, 0)));
        const bool open = menu->isVisible();
        menu->close();
        return open;
    }

    // Says that the device did not answer and the request was stopped, and
    // that the port is free again.
    void ExpectStopped(TestMainWindow& w) {
        EXPECT_TRUE(w.TargetList()->emptyText.startsWith(LangText(TextKeys::MSG_REQUEST_STOPPED)))
            << w.TargetList()->emptyText.toStdString();
        EXPECT_EQ(w.TargetList()->RowCount(), 0);
        EXPECT_EQ(w.Session().GetState(), DeviceSession::State::Stopped);
        EXPECT_TRUE(w.WaitLine()->text().isEmpty());
        EXPECT_FALSE(w.Link().IsBusy());
    }

    // A second emulator for the device plugged in again: a new
    // pseudo-terminal, linked to the same COM number.
    void Replug(devsim::PtyServer& line) {
        std::string error;
        ASSERT_TRUE(line.start(&error)) << error;
        for (const QString& name :
             QDir(ports.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            QFile::remove(ports.path() + u'/' + name);
        }
        ASSERT_TRUE(line.linkInto(ports.path().toStdString(), kCom, &error)) << error;
    }

    void TearDown() override {
        if (window && window->Link().IsBusy()) {
            replugged.stop();
            third.stop();
        }
        DeviceShell::TearDown();
        replugged.stop();
        third.stop();
    }

    devsim::PtyServer replugged{device};
    devsim::PtyServer third{device};
};

// Stop frees the window at once. A stopped port is not watched for a
// return: F5, or OK in the options with the same port, opens it again.
TEST_F(DeviceWait, StopOnASilentListingFreesTheWindowAndReleasesThePort) {
    Put(File("a.txt", 10));
    TestMainWindow& w = StartWindow();
    ASSERT_EQ(w.TargetList()->RowCount(), 1);
    QPushButton* stop = w.findChild<MainStatusBar*>()->StopButton();
    struct Reopen {
        const char* label;
        bool options; // OK in the options rather than F5
    };
    for (const Reopen& reopen : {Reopen{"F5", false}, Reopen{"OK in the options", true}}) {
        ASSERT_TRUE(device.addFault("*=silent"));
        w.OnCommand(QuarnUIDlg::ID_REFRESH);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 5000)) << reopen.label;
        EXPECT_EQ(stop->text(), LangText(TextKeys::BTN_STOP));
        EXPECT_FALSE(w.Session().MayStart());

        QTest::mouseClick(stop, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Usable(w); }, kAtOnceMs)) << reopen.label;
        ExpectStopped(w);
        EXPECT_FALSE(stop->isVisible());

        device.clearFaults();
        if (reopen.options) {
            bool answered = false;
            ModalDialogs::AnswerNext([&](QDialog* dialog) {
                ASSERT_NE(dialog, nullptr);
                answered = ModalDialogs::Press(dialog, "ctl1");
            });
            w.OnCommand(QuarnUIDlg::ID_TOOLS_OPTIONS);
            ASSERT_TRUE(answered);
        } else {
            w.OnCommand(QuarnUIDlg::ID_REFRESH);
        }
        ASSERT_TRUE(w.WaitForIdle());
        EXPECT_EQ(w.TargetList()->RowCount(), 1) << reopen.label;
        EXPECT_EQ(w.Session().GetState(), DeviceSession::State::Connected) << reopen.label;
    }
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(DeviceWait, CancelOnASilentCopyFromTheDeviceFreesTheWindowAndLeavesNoFile) {
    Put(File("a.txt", 600));
    TestMainWindow& w = StartWindow();
    ASSERT_EQ(w.TargetList()->RowCount(), 1);
    w.TargetList()->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(device.addFault("READ_NV_FILE_DATA_PACKET@2-=silent"));
    w.CopyFromDevice();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device.requestCount(devsim::cmd::ReadNvFileDataPacket) >= 2; }, 5000));
    ASSERT_NE(w.Progress(), nullptr);
    auto* cancel = w.Progress()->Window()->findChild<QPushButton*>(QStringLiteral("ctl10"));
    ASSERT_NE(cancel, nullptr);

    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Usable(w); }, kAtOnceMs));
    ExpectStopped(w);
    EXPECT_EQ(w.Progress(), nullptr);
    EXPECT_FALSE(QFile::exists(folder.LocalFolder() + QStringLiteral("/a.txt")));
    // The stop is no error of its own: no message box.
    EXPECT_TRUE(prompter.messages.empty());

    device.clearFaults();
    w.OnCommand(QuarnUIDlg::ID_REFRESH);
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(w.TargetList()->RowCount(), 1);
}

TEST_F(DeviceWait, AReplugGivesBackTheDeviceOnF5AndByItself) {
    Put(File("a.txt", 600));
    TestMainWindow& w = StartWindow();
    ASSERT_EQ(w.TargetList()->RowCount(), 1);

    // Unplugged in the middle of a copy: the line is lost and the port
    // released; the status bar says so.
    w.TargetList()->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(device.addFault("READ_NV_FILE_DATA_PACKET@2=silent"));
    w.CopyFromDevice();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device.requestCount(devsim::cmd::ReadNvFileDataPacket) >= 2; }, 5000));
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.Session().GetState() == DeviceSession::State::Lost; }, 5000));
    ASSERT_TRUE(w.WaitForIdle());
    device.clearFaults();
    prompter.messages.clear();
    const QString lost = w.findChild<MainStatusBar*>()->Connection();
    EXPECT_TRUE(lost.startsWith(QStringLiteral("Line lost \u00b7 COM 7"))) << lost.toStdString();
    EXPECT_FALSE(QFile::exists(folder.LocalFolder() + QStringLiteral("/a.txt")));

    // Plugged in again on another node: F5 finds it (the automatic
    // reconnect may come first; either way the device is listed).
    Replug(replugged);
    w.OnCommand(QuarnUIDlg::ID_REFRESH);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w.TargetList()->RowCount() == 1 &&
                   w.Session().GetState() == DeviceSession::State::Connected &&
                   w.Session().MayStart();
        },
        5000));
    // The new node (the system may give it the old one's name).
    const QString second = w.PortDescription();
    EXPECT_EQ(second,
              QStringLiteral("COM 7 (") + QString::fromStdString(replugged.slavePath()) + u')');
    EXPECT_TRUE(w.findChild<MainStatusBar*>()->Connection().startsWith(second));

    // Unplugged while idle: the next command notices, and the port's
    // return is found by itself within three seconds, without F5.
    replugged.stop();
    w.OnCommand(QuarnUIDlg::ID_REFRESH);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.Session().GetState() == DeviceSession::State::Lost; }, 5000));
    ASSERT_TRUE(w.WaitForIdle());
    EXPECT_EQ(w.TargetList()->RowCount(), 0);
    Replug(third);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w.TargetList()->RowCount() == 1 &&
                   w.Session().GetState() == DeviceSession::State::Connected;
        },
        3000));
    EXPECT_TRUE(prompter.messages.empty());
}

} // namespace
