// Several device sessions at once, without any window, each served by a
// helper process of its own, against one emulator per port on real
// pseudo-terminals: a silent, an unplugged or a refusing device never holds
// up the others, every job ends as it should, and a session that goes gives
// its port back.
#include "CopyToDeviceJob.h"
#include "DeviceSession.h"
#include "LanguageReader.h"
#include "ListDeviceJob.h"
#include "TestFiles.h"

#include "devsim/CommandTable.h"
#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr unsigned kFirstCom = 7;
const QByteArray kMode = QByteArrayLiteral("baud=115200 parity=N data=8 stop=1");

// One emulated device on its own pseudo-terminal, offered as COM n.
struct Bench {
    devsim::Device device;
    devsim::PtyServer server{device};
};

class Sessions : public ::testing::Test {
protected:
    static constexpr std::size_t kDevices = 4;

    void SetUp() override {
        ASSERT_TRUE(ports.isValid());
        ASSERT_TRUE(local.isValid());
        for (std::size_t i = 0; i < kDevices; ++i) {
            benches[i] = std::make_unique<Bench>();
            std::string error;
            ASSERT_TRUE(benches[i]->server.start(&error)) << error;
            ASSERT_TRUE(benches[i]->server.linkInto(ports.path().toStdString(), Com(i), &error))
                << error;
        }
        setenv("TRELM_PORTS", ports.path().toLocal8Bit().constData(), 1);
    }

    void TearDown() override {
        for (auto& session : sessions) {
            session.reset();
        }
        for (auto& bench : benches) {
            if (bench) {
                bench->server.stop();
            }
        }
        unsetenv("TRELM_PORTS");
    }

    static unsigned Com(std::size_t i) { return kFirstCom + static_cast<unsigned>(i); }

    DeviceSession& NewSession(std::size_t i) {
        sessions[i] = std::make_unique<DeviceSession>(DeviceSession::Calls::InOwnProcess);
        sessions[i]->SetPort(static_cast<int>(Com(i)), kMode);
        return *sessions[i];
    }

    struct Ending {
        int count = 0;
        DeviceJob::Outcome outcome = DeviceJob::Outcome::Done;
        int result = 0;
    };

    void Watch(DeviceJob* job, Ending& ending) {
        QObject::connect(job, &DeviceJob::Finished,
                         [&ending](DeviceJob::Outcome outcome, int result) {
                             ++ending.count;
                             ending.outcome = outcome;
                             ending.result = result;
                         });
    }

    QByteArray DeviceBytes(std::size_t i, const char* name) const {
        const auto file = benches[i]->device.file(name);
        if (!file) {
            return QByteArray();
        }
        return QByteArray(reinterpret_cast<const char*>(file->data.data()),
                          static_cast<qsizetype>(file->data.size()));
    }

    QTemporaryDir ports;
    QTemporaryDir local;
    LanguageReader texts;
    std::array<std::unique_ptr<Bench>, kDevices> benches;
    std::array<std::unique_ptr<DeviceSession>, kDevices> sessions;
};

// A 2000-byte file goes to four devices at once. The first takes it; the
// second is unplugged on the way; the third stops answering and the user
// stops the wait; the fourth refuses the file. The first is done while the
// third still waits, and each job ends once, as its device made it end.
TEST_F(Sessions, EachEndsAsItsDeviceMakesItWhileTheOthersGoOn) {
    const QString path = local.path() + QStringLiteral("/load.bin");
    ASSERT_TRUE(TestFiles::Write(path, 2000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    enum { Fine, Unplugged, Silent, Refusing };
    ASSERT_TRUE(benches[Silent]->device.addFault("CREATE_NV_FILE_DATA_PACKET@3=silent"));
    ASSERT_TRUE(benches[Refusing]->device.addFault("CREATE_NV_FILE=status:22"));
    // Slow enough to be unplugged on the way.
    ASSERT_TRUE(benches[Unplugged]->device.addFault("CREATE_NV_FILE_DATA_PACKET@2-=delay:200"));

    std::array<Ending, kDevices> endings;
    for (std::size_t i = 0; i < kDevices; ++i) {
        DeviceSession& session = NewSession(i);
        auto* job = new CopyToDeviceJob(session, {{QStringLiteral("load.bin"), path, 0}}, texts);
        Watch(job, endings[i]);
        ASSERT_TRUE(session.Start(job));
    }
    // Four helpers, one per session.
    for (std::size_t i = 0; i < kDevices; ++i) {
        EXPECT_FALSE(sessions[i]->MayStart());
    }

    // The unplug comes once the copy is under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return benches[Unplugged]->device.requestCount(devsim::cmd::CreateNvFileDataPacket) > 1;
        },
        10000));
    benches[Unplugged]->server.stop();

    // The fine device is done while the silent one still keeps its session
    // waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return endings[Fine].count > 0; }, 20000));
    EXPECT_EQ(endings[Silent].count, 0);
    EXPECT_EQ(endings[Fine].outcome, DeviceJob::Outcome::Done);
    EXPECT_EQ(DeviceBytes(Fine, "load.bin"), bytes);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return benches[Silent]->device.requestCount(devsim::cmd::CreateNvFileDataPacket) >= 3;
        },
        10000));
    sessions[Silent]->Stop();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (std::size_t i = 0; i < kDevices; ++i) {
                if (endings[i].count == 0 || !sessions[i]->MayStart()) {
                    return false;
                }
            }
            return true;
        },
        20000));
    QTest::qWait(50);
    for (std::size_t i = 0; i < kDevices; ++i) {
        EXPECT_EQ(endings[i].count, 1) << "device " << i;
    }

    EXPECT_EQ(endings[Unplugged].outcome, DeviceJob::Outcome::Failed);
    EXPECT_EQ(sessions[Unplugged]->GetState(), DeviceSession::State::Lost);
    EXPECT_EQ(endings[Silent].outcome, DeviceJob::Outcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sessions[Silent]->GetState() == DeviceSession::State::Stopped; }, 3000));
    EXPECT_FALSE(benches[Silent]->device.file("load.bin").has_value());
    EXPECT_EQ(endings[Refusing].outcome, DeviceJob::Outcome::Failed);
    EXPECT_EQ(endings[Refusing].result, TRELM_ERROR_DEVICE_ERROR);
    EXPECT_EQ(sessions[Refusing]->Link().LastDeviceError(), 22u);
    EXPECT_FALSE(benches[Refusing]->device.file("load.bin").has_value());
    EXPECT_EQ(sessions[Fine]->GetState(), DeviceSession::State::Connected);
}

// The helper holds the port while its session lives; once the session has
// gone, the helper gives the port back (no lock, no process) and another
// session opens it.
TEST_F(Sessions, ASessionThatGoesGivesItsPortBack) {
    DeviceSession& first = NewSession(0);
    Ending listed;
    auto* job = new ListDeviceJob(first, false);
    Watch(job, listed);
    ASSERT_TRUE(first.Start(job));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count > 0 && first.MayStart(); }, 20000));
    ASSERT_EQ(listed.outcome, DeviceJob::Outcome::Done);
    const pid_t helper = static_cast<pid_t>(first.HelperProcess());
    ASSERT_GT(helper, 0);
    const std::string pty = benches[0]->server.slavePath();

    // While it holds the port, nobody else gets it.
    {
        const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    sessions[0].reset();
    // The helper ends by itself, having let the port go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(helper, 0) != 0 && errno == ESRCH; }, 5000));
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    DeviceSession& second = NewSession(0);
    Ending again;
    auto* next = new ListDeviceJob(second, false);
    Watch(next, again);
    ASSERT_TRUE(second.Start(next));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.count > 0 && second.MayStart(); }, 20000));
    EXPECT_EQ(again.outcome, DeviceJob::Outcome::Done);
}

// A helper that dies fails the call it was making, and the session opens the
// port again with a new helper.
TEST_F(Sessions, AHelperThatDiesFailsItsCallAndANewOneTakesOver) {
    ASSERT_TRUE(benches[0]->device.addFault("GET_NV_FILE_INFO_LIST@1=silent"));
    DeviceSession& session = NewSession(0);
    Ending first;
    auto* job = new ListDeviceJob(session, false);
    Watch(job, first);
    ASSERT_TRUE(session.Start(job));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return benches[0]->device.requestCount(devsim::cmd::GetNvFileInfoList) > 0; },
        10000));
    const pid_t helper = static_cast<pid_t>(session.HelperProcess());
    ASSERT_GT(helper, 0);
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count > 0 && session.MayStart(); }, 10000));
    EXPECT_EQ(first.outcome, DeviceJob::Outcome::Failed);
    EXPECT_EQ(first.result, TRELM_ERROR_COMPORT_NOT_OPENED);

    // The next request goes through another helper, which opens the port
    // again first (the kernel closed it with the helper that died).
    Ending second;
    auto* again = new ListDeviceJob(session, false);
    Watch(again, second);
    ASSERT_TRUE(session.Start(again));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.count > 0 && session.MayStart(); }, 20000));
    EXPECT_EQ(second.outcome, DeviceJob::Outcome::Done) << "result " << second.result;
    EXPECT_NE(session.HelperProcess(), static_cast<qint64>(helper));
}

} // namespace
