// One port map for the COM page, trelmctl and the library: what each lists
// for the same TRELM_PORTS, the page's note when the map cannot be used,
// ports on the network, ports another program uses and USB adapters that
// hold their replies back.
#include "ComPortSelector.h"
#include "Options.h"
#include "OptionsMainWindow.h"
#include "OptionsTestHelpers.h"
#include "PortService.h"
#include "PropPageCom.h"
#include "PtyPair.h"

#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <trelm.h>
#include <unistd.h>

using options_test::ScopedEnv;
using options_test::Texts;

namespace {

// The numbers of the selector's entries, ascending.
QList<int> Listed(const ComPortSelector& selector) {
    QList<int> numbers;
    for (int i = 0; i < selector.count(); ++i) {
        numbers << selector.itemData(i).toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

struct Ctl {
    int exitStatus = -1;
    QList<int> ports;
    QString error;
};

// trelmctl --json ports, as a user runs it.
Ctl RunPorts() {
    QProcess process;
    process.start(QStringLiteral(TRELMCTL_PATH), {"--json", "ports"});
    process.waitForFinished(30000);
    Ctl result;
    result.exitStatus = process.exitCode();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("type").toString() == "port") {
            result.ports << object.value("port").toInt();
        } else if (object.value("type").toString() == "error") {
            result.error = object.value("message").toString();
        }
    }
    return result;
}

struct MapCase {
    const char* name;
    bool usable;
    const char* reason; // of an unusable map
};

void PrintTo(const MapCase& row, std::ostream* out) {
    *out << row.name;
}

class PortMapAgreement : public ::testing::TestWithParam<MapCase> {
protected:
    // TRELM_PORTS for this row; the emulator is behind COM 7 wherever the
    // folder would hold it.
    QByteArray Value() {
        const QString name = GetParam().name;
        const QString folder = root.path() + "/ports";
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        if (name == "MissingFolder") {
            return QFile::encodeName(root.path() + "/gone");
        }
        if (name == "NotAFolder") {
            QFile file(root.path() + "/file");
            file.open(QIODevice::WriteOnly);
            return QFile::encodeName(file.fileName());
        }
        if (name == "EmptyFolder") {
            return QFile::encodeName(folder);
        }
        std::string error;
        EXPECT_TRUE(server.start(&error)) << error;
        EXPECT_TRUE(server.linkInto(folder.toStdString(), 7, &error)) << error;
        if (name == "WritableByOthers") {
            ::chmod(QFile::encodeName(folder).constData(), 0777);
        }
        return QFile::encodeName(folder);
    }

    void TearDown() override { server.stop(); }

    QTemporaryDir root;
    devsim::Device device;
    devsim::PtyServer server{device};
};

TEST_P(PortMapAgreement, ComPageTrelmctlAndLibraryListTheSamePorts) {
    const MapCase& row = GetParam();
    const ScopedEnv portMap("TRELM_PORTS", Value());
    const QList<int> expected =
        row.usable && QString(row.name) != "EmptyFolder" ? QList<int>{7} : QList<int>{};

    OptionsMainWindow main;
    ComPortSelector selector(main);
    EXPECT_EQ(selector.FillPorts(), !expected.isEmpty());
    EXPECT_EQ(Listed(selector), expected);

    const Ctl ctl = RunPorts();
    EXPECT_EQ(ctl.ports, expected);

    uint32_t found = 0;
    const TRELM_Result scan = TRELM_ScanComPortsForDevice("", &found);
    EXPECT_EQ(scan, expected.isEmpty() ? TRELM_ERROR_COMPORT_NOT_OPENED : TRELM_OK);
    EXPECT_EQ(found, expected.isEmpty() ? 0u : 7u);

    if (!row.usable) {
        // Every tool says why, in the same words.
        EXPECT_TRUE(selector.MapProblem().contains(row.reason))
            << selector.MapProblem().toStdString();
        EXPECT_EQ(ctl.exitStatus, TRELM_ERROR_COMPORT_NOT_OPENED);
        EXPECT_TRUE(ctl.error.contains(selector.MapProblem())) << ctl.error.toStdString();
        EXPECT_EQ(PortService::DevicePathOf(7), QString()) << "nothing for the status bar";
    } else {
        EXPECT_EQ(selector.MapProblem(), QString());
        EXPECT_EQ(ctl.exitStatus, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, PortMapAgreement,
    ::testing::Values(MapCase{"MissingFolder", false, "does not exist"},
                      MapCase{"NotAFolder", false, "is not a folder"},
                      MapCase{"WritableByOthers", false, "is writable by other users"},
                      MapCase{"EmptyFolder", true, nullptr}, MapCase{"Emulator", true, nullptr}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// The page itself says why it offers no port.
TEST(PortMapComPage, NoteSaysWhyThereIsNoPort) {
    QTemporaryDir root;
    const ScopedEnv portMap("TRELM_PORTS", QFile::encodeName(root.path() + "/gone"));
    OptionsMainWindow main;
    main.Settings().WriteValue("APPLICATION", "LOCAL_PATH", main.Folder());
    COptions sheet("Options", main);
    sheet.show();
    sheet.Tabs().setCurrentIndex(COptions::COM_PAGE);

    const QLabel* note = sheet.findChild<QLabel*>("portNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(),
              "No COM port: the TRELM_PORTS folder " + root.path() + "/gone does not exist");
    EXPECT_EQ(Texts(sheet.ComPage().PortSelector()), (QStringList{"AUTO"}));
}

// A file naming a port on the network is listed with its address; entries
// that are no port are not offered at all.
TEST(PortMapComPage, NetworkPortsAreListedWithTheirAddress) {
    options_test::PortFolder ports;
    ports.AddPort(2);
    const QString folder = ports.Path();
    QFile url(folder + "/com5");
    ASSERT_TRUE(url.open(QIODevice::WriteOnly));
    url.write("rfc2217://127.0.0.1:2217\n");
    url.close();
    QFile junk(folder + "/com6");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no address\n");
    junk.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/com8").constData(), 0600), 0);
    OptionsMainWindow main;
    ComPortSelector selector(main);

    ASSERT_TRUE(selector.FillPorts());
    EXPECT_EQ(Texts(selector), (QStringList{"COM 2 \u2014 " + ports.DevicePath(0),
                                            "COM 5 \u2014 rfc2217://127.0.0.1:2217"}));
    EXPECT_EQ(selector.itemData(1, Qt::ToolTipRole).toString(), folder + "/com5");
    EXPECT_EQ(PortService::DevicePathOf(5), "rfc2217://127.0.0.1:2217");
    EXPECT_EQ(PortService::DevicePathOf(6), QString());
}

// A port another program holds open is listed as in use, and not opened by
// the probe (its settings stay as that program left them).
TEST(PortMapComPage, APortAnotherProgramUsesIsMarkedAndLeftAlone) {
    options_test::PortFolder ports;
    ports.AddPort(3);
    const QByteArray device = QFile::encodeName(ports.DevicePath(0));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t terminal = ::fork();
    if (terminal == 0) {
        // A terminal program has the line open, and nothing of this process.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ready[1]) {
                ::close(fd);
            }
        }
        static const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY);
        (void)fd;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
        for (;;) {
            ::pause();
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    OptionsMainWindow main;
    ComPortSelector selector(main);

    ASSERT_TRUE(selector.FillPorts());
    EXPECT_TRUE(selector.itemText(0).contains("in use by " + QString::number(terminal)))
        << selector.itemText(0).toStdString();
    ::kill(terminal, SIGKILL);
    ::waitpid(terminal, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A USB adapter whose latency timer holds replies back: the entry says so,
// and the note says how to set it to 1 ms; at 1 ms nothing is said.
TEST(PortMapComPage, SlowUsbAdapterIsNamedWithTheFix) {
    for (const int latency : {16, 1}) {
        SCOPED_TRACE(latency);
        const ScopedEnv noFolder("TRELM_PORTS", QByteArray());
        QTemporaryDir dev;
        QTemporaryDir sys;
        trelm::test::PtyPair line;
        QFile::link(QString::fromStdString(line.SlavePath()), dev.path() + "/ttyUSB0");
        const QString port = sys.path() + "/devices/usb1/1-1/1-1:1.0/ttyUSB0";
        QDir().mkpath(port);
        QDir().mkpath(sys.path() + "/class/tty/ttyUSB0");
        QFile::link(port, sys.path() + "/class/tty/ttyUSB0/device");
        QFile vendor(sys.path() + "/devices/usb1/1-1/idVendor");
        ASSERT_TRUE(vendor.open(QIODevice::WriteOnly));
        vendor.write("0403\n");
        vendor.close();
        QFile timer(port + "/latency_timer");
        ASSERT_TRUE(timer.open(QIODevice::WriteOnly));
        timer.write(QByteArray::number(latency) + "\n");
        timer.close();
        OptionsMainWindow main;
        ComPortSelector selector(main);
        selector.SetSystemRoots(sys.path(), dev.path());

        ASSERT_TRUE(selector.FillPorts());
        ASSERT_EQ(selector.count(), 1);
        EXPECT_EQ(selector.itemData(0).toInt(), 33);
        if (latency > 1) {
            EXPECT_TRUE(selector.itemText(0).contains("latency 16 ms"))
                << selector.itemText(0).toStdString();
            EXPECT_TRUE(selector.PortNotes().contains("COM 33: the USB adapter holds every reply "
                                                      "for 16 ms"));
            EXPECT_TRUE(selector.PortNotes().contains("latency_timer"));
        } else {
            EXPECT_FALSE(selector.itemText(0).contains("latency"));
            EXPECT_EQ(selector.PortNotes(), QString());
        }
    }
}

} // namespace
