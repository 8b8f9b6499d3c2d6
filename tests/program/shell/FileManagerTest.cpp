// Device files dragged out of the device pane onto a real file manager
// (pcmanfm) under a real window manager (openbox) on an X server (run under
// xvfb-run, on the xcb platform). The pointer is driven by xdotool through
// the X server's test extension, exactly as a user's plain drag: press on the
// row, move onto the file manager's folder, release. The files must arrive
// byte for byte, the device keep its files (the file manager's default on
// one file system is a move), the program live on, and no folder of the
// program stay behind.
#include "DeviceShell.h"
#include "Missing.h"
#include "TargetFileList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

QByteArray Content(qsizetype size, int seed) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed + i / 251) & 0xFF);
    }
    return bytes;
}

class FileManager : public DeviceShell {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QUARN_SKIP_MISSING("needs an X server (run under xvfb-run)");
        }
        for (const char* tool : {"pcmanfm", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                QUARN_SKIP_MISSING("needs " << tool);
            }
        }
        DeviceShell::SetUp();
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(drop.isValid());
        // The file manager's settings and caches stay in a folder of the
        // test's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), config.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), config.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        windowManager.setProcessEnvironment(env);
        fileManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        QTest::qWait(500);
    }

    void TearDown() override {
        for (QProcess* process : {&pointer, &fileManager, &windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
        DeviceShell::TearDown();
    }

    // Runs xdotool with `args` and waits for it.
    static QString Xdotool(const QStringList& args) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(15000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The export folders of this process.
    static QStringList ExportFolders() {
        return QDir(QDir::tempPath())
            .entryList({QStringLiteral("quarnloader-%1-*").arg(QCoreApplication::applicationPid())},
                       QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir config;
    QTemporaryDir drop;
    QProcess windowManager;
    QProcess fileManager;
    QProcess pointer;
};

TEST_F(FileManager, APlainDragOfDeviceFilesArrivesWholeAndTheDeviceKeepsThem) {
    const QByteArray log = Content(20 * 1024, 1);
    const QByteArray largest = Content(65535, 2);
    devsim::NvFile logFile = File("logdata.csv", 0);
    logFile.data.assign(log.begin(), log.end());
    devsim::NvFile largestFile = File("largest.bin", 0);
    largestFile.data.assign(largest.begin(), largest.end());
    Put(logFile);
    Put(largestFile);

    TestMainWindow& w = StartWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.WaitForIdle());
    ASSERT_EQ(w.TargetList()->RowCount(), 2);

    // The file manager on an empty folder, beside the program's window.
    fileManager.start(QStringLiteral("pcmanfm"), {QStringLiteral("--new-win"), drop.path()});
    ASSERT_TRUE(fileManager.waitForStarted(5000));
    const QString managerWindow = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                           QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--class"), QStringLiteral("pcmanfm")})
                                      .section(u'\n', 0, 0);
    ASSERT_FALSE(managerWindow.isEmpty()) << "the file manager's window did not show";
    w.windowHandle()->setPosition(0, 0);
    w.windowHandle()->resize(600, 560);
    Xdotool(
        {QStringLiteral("windowmove"), managerWindow, QStringLiteral("660"), QStringLiteral("40")});
    Xdotool({QStringLiteral("windowsize"), managerWindow, QStringLiteral("560"),
             QStringLiteral("520")});
    QTest::qWait(800);
    const QPoint target(660 + 380, 40 + 330);

    struct Dragged {
        const char* name;
        const QByteArray* bytes;
    };
    for (const Dragged& file : {Dragged{"logdata.csv", &log}, Dragged{"largest.bin", &largest}}) {
        const QString name = QLatin1String(file.name);
        const int row = w.TargetList()->FindRow(name);
        ASSERT_GE(row, 0) << file.name;
        w.TargetList()->clearSelection();
        QTreeWidgetItem* item = w.TargetList()->topLevelItem(row);
        const QPoint from =
            w.TargetList()->viewport()->mapToGlobal(w.TargetList()->visualItemRect(item).center());
        // Press, move past the drag distance, cross to the file manager,
        // hold there while it asks for the files, release.
        const auto at = [](const QPoint& p) {
            return QStringList{QStringLiteral("mousemove"), QString::number(p.x()),
                               QString::number(p.y())};
        };
        QStringList script = at(from);
        script << QStringLiteral("mousedown") << QStringLiteral("1");
        script << at(from + QPoint(12, 4)) << QStringLiteral("sleep") << QStringLiteral("0.2");
        script << at(from + QPoint(40, 8)) << QStringLiteral("sleep") << QStringLiteral("0.2");
        script << at(target - QPoint(20, 0)) << QStringLiteral("sleep") << QStringLiteral("0.3");
        script << at(target) << QStringLiteral("sleep") << QStringLiteral("2.5");
        script << at(target + QPoint(4, 4)) << QStringLiteral("sleep") << QStringLiteral("0.5");
        script << QStringLiteral("mouseup") << QStringLiteral("1");
        pointer.start(QStringLiteral("xdotool"), script);
        ASSERT_TRUE(pointer.waitForStarted(5000));

        const QString arrived = drop.path() + u'/' + name;
        const bool whole = QTest::qWaitFor(
            [&] {
                return pointer.state() == QProcess::NotRunning &&
                       QFileInfo(arrived).size() == file.bytes->size();
            },
            30000);
        ASSERT_TRUE(whole) << file.name << ": "
                           << QDir(drop.path()).entryList(QDir::Files).join(u' ').toStdString();
        QFile copy(arrived);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), *file.bytes) << file.name;
        // The move took the program's copy; the device keeps its file.
        ASSERT_TRUE(w.WaitForIdle());
        EXPECT_TRUE(device.file(file.name).has_value()) << file.name;
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(prompter.messages.empty());
    }

    // Nothing the exports made stays once the program has ended.
    EXPECT_FALSE(ExportFolders().isEmpty());
    window.reset();
    EXPECT_TRUE(ExportFolders().isEmpty()) << ExportFolders().join(u' ').toStdString();
}

} // namespace
