// The device jobs without a window, against the emulator on a real
// pseudo-terminal: each job done, refused by the device, stopped by the user
// on a silent device, and with the line unplugged on the way. What reached
// the device and the local disk is checked, and every job ends exactly once.
#include "ConnectJob.h"
#include "CopyFromDeviceJob.h"
#include "CopyToDeviceJob.h"
#include "DeleteDeviceFilesJob.h"
#include "DeviceSession.h"
#include "DeviceShell.h"
#include "LanguageReader.h"
#include "ListDeviceJob.h"
#include "TestFiles.h"
#include "TextKeys.h"
#include "TransferCheck.h"

#include "devsim/CommandTable.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Which job a case runs; both switches in the parameterized test handle every kind.
enum class Kind { Connect, List, CopyTo, CopyFrom, Delete };
// How the job is made to end: Done with no fault, Refused by a device status (a NAK for Connect),
// Stopped by the session's Stop on a silent device, Unplugged by stopping the emulator's server on
// a silent device.
enum class Situation { Done, Refused, Stopped, Unplugged };

struct Case {
    Kind kind;
    Situation situation;
    // The requests the fault hits: refused, a device status (a NAK for the
    // connection's); stopped and unplugged, no answer.
    const char* request;
    // The user stops, or the line goes, once the device has seen a request
    // with this code (0: any request).
    std::uint16_t code;
    // Names the instantiated test through the generator at the end of the file and tags every
    // failure message, so each row needs its own label.
    const char* label;
};

// Each test gets a fresh DeviceSession set to kCom at 9600 baud, the English texts the jobs report
// with, and an empty temporary local folder.
class Jobs : public DeviceShell, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        DeviceShell::SetUp();
        // The language file is read from the base fixture's folder, so the base SetUp must run
        // first; a failed load or temporary folder stops the test here.
        ASSERT_TRUE(texts.Load(folder.Path(QStringLiteral("LANG_ENGLISH.txt"))));
        ASSERT_TRUE(local.isValid());
        session = std::make_unique<DeviceSession>();
        session->SetPort(kCom, QByteArrayLiteral("baud=9600 parity=N data=8 stop=1"));
    }

    void TearDown() override {
        // If a call is still outstanding when the test ends, the emulator's server is stopped
        // before the session is destroyed, the same way the Unplugged cases end a pending call.
        if (session && session->Link().IsBusy()) {
            server.stop();
        }
        session.reset();
        DeviceShell::TearDown();
    }

    // What the Finished signal reported: count shows whether it fired once or more, and outcome
    // and result keep the values from its last emission.
    struct Ending {
        int count = 0;
        DeviceJob::Outcome outcome = DeviceJob::Outcome::Done;
        int result = 0;
    };

    // Starts `job` through the session; `ending` counts how it ended.
    void StartJob(DeviceJob* job, Ending& ending) {
        // The handler captures `ending` by reference, so `ending` must live until the job has
        // finished; each test keeps it as a local and waits with WaitForEnd.
        QObject::connect(job, &DeviceJob::Finished,
                         [&ending](DeviceJob::Outcome outcome, int result) {
                             ++ending.count;
                             ending.outcome = outcome;
                             ending.result = result;
                         });
        // A failed ASSERT here returns only from this helper, which is why the test checks
        // HasFatalFailure after the switch.
        ASSERT_TRUE(session->Start(job));
    }

    bool WaitForEnd(const Ending& ending) {
        // Waits up to 10 s for both Finished and the session being free again, so the test moves
        // on only when the session would take a new job.
        return QTest::qWaitFor([&] { return ending.count > 0 && session->MayStart(); }, 10000);
    }

    QString LocalPath(const char* name) const { return local.path() + u'/' + QLatin1String(name); }

    LanguageReader texts;
    QTemporaryDir local;
    std::unique_ptr<DeviceSession> session;
};

// With three packets, the @2 faults in kCases hit a middle packet rather than the last one of the
// file.
constexpr std::size_t kSize = 600; // three data packets each way

TEST_P(Jobs, EndOnceAndLeaveTheDeviceAndTheDiskWhole) {
    const Case& c = GetParam();
    devsim::NvFile onDevice = File("old.txt", kSize);
    for (std::size_t i = 0; i < onDevice.data.size(); ++i) {
        // Byte i is i*13 cut to 8 bits, e.g. byte 20 is 260 mod 256 = 4, so the content varies and
        // a misplaced packet shows in the comparison.
        onDevice.data[i] = static_cast<std::uint8_t>(i * 13);
    }
    Put(onDevice);
    ASSERT_TRUE(TestFiles::Write(LocalPath("new.txt"), static_cast<qint64>(kSize)));
    QFile localFile(LocalPath("new.txt"));
    ASSERT_TRUE(localFile.open(QIODevice::ReadOnly));
    // The local bytes are read back from disk rather than assumed, since TestFiles::Write decides
    // the content.
    const QByteArray localBytes = localFile.readAll();
    localFile.close();

    if (c.situation == Situation::Refused) {
        // The fault is set before the job starts so that it hits the first matching request.
        ASSERT_TRUE(device.addFault(std::string(c.request) +
                                    (c.kind == Kind::Connect ? "=nak" : "=status:4")));
    } else if (c.situation != Situation::Done) {
        // Stopped and Unplugged both leave the named request unanswered, so the job is still
        // waiting when the test acts.
        ASSERT_TRUE(device.addFault(std::string(c.request) + "=silent"));
    }

    Ending ending;
    // Filled in by Finished handlers connected before StartJob connects its own, so they are set
    // by the time ending.count rises; `made` holds the record count for List and the files made
    // for CopyFrom.
    ListDeviceJob* listing = nullptr;
    int deleteFailures = 0;
    QStringList made;
    switch (c.kind) {
    case Kind::Connect:
        StartJob(new ConnectJob(*session, false), ending);
        break;
    case Kind::List:
        listing = new ListDeviceJob(*session, false);
        QObject::connect(listing, &DeviceJob::Finished,
                         [&] { made.append(QString::number(listing->Listing().records.size())); });
        StartJob(listing, ending);
        break;
    case Kind::CopyTo:
        StartJob(new CopyToDeviceJob(*session,
                                     {{QStringLiteral("new.txt"), LocalPath("new.txt"), 0}}, texts),
                 ending);
        break;
    case Kind::CopyFrom: {
        auto* job = new CopyFromDeviceJob(
            *session, {{QStringLiteral("old.txt"), QByteArrayLiteral("old.txt"), QString()}},
            local.path() + u'/', CopyFromDeviceJob::Mode::IntoFolder, texts);
        QObject::connect(job, &DeviceJob::Finished, [&made, job] { made = job->Made(); });
        StartJob(job, ending);
        break;
    }
    case Kind::Delete: {
        auto* job = new DeleteDeviceFilesJob(
            *session, {{QStringLiteral("old.txt"), QByteArrayLiteral("old.txt"), false}}, false,
            texts);
        // A refused or unplugged delete is checked through this count, not through the job's
        // outcome.
        QObject::connect(job, &DeleteDeviceFilesJob::DeleteFailed, [&] { ++deleteFailures; });
        StartJob(job, ending);
        break;
    }
    }
    // An ASSERT inside StartJob only left that helper; returning here avoids waiting for a job
    // that never started.
    if (HasFatalFailure()) {
        return;
    }
    // Nothing else may start while the job runs.
    EXPECT_FALSE(session->MayStart());

    // Waits until the device has seen the targeted request (any request when code is 0), then 50
    // ms more, so a job that did not wait for the silent answer would already have ended.
    if (c.situation == Situation::Stopped || c.situation == Situation::Unplugged) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return c.code == 0 ? !device.requestLog().empty() : device.requestCount(c.code) > 0;
            },
            5000))
            << c.label;
        QTest::qWait(50);
        ASSERT_EQ(ending.count, 0) << c.label << ": the silent device was not waited for";
        if (c.situation == Situation::Stopped) {
            // The user's stop ends the wait from the session side; server.stop pulls the line from
            // under the pending call instead.
            session->Stop();
        } else {
            server.stop();
        }
    }
    // Whichever way it was ended, the job must report Finished within WaitForEnd's 10 s.
    ASSERT_TRUE(WaitForEnd(ending)) << c.label;
    // Later events do not end it a second time.
    QTest::qWait(20);
    // The 20 ms pause lets any late Finished arrive, so a second ending would show as a count of
    // 2.
    EXPECT_EQ(ending.count, 1) << c.label;

    switch (c.situation) {
    case Situation::Done:
        EXPECT_EQ(ending.outcome, DeviceJob::Outcome::Done) << c.label;
        // A job that ends normally leaves the session connected for the next job.
        EXPECT_EQ(session->GetState(), DeviceSession::State::Connected) << c.label;
        break;
    case Situation::Refused:
        // A refused delete is reported per file through DeleteFailed and the run goes on, so its
        // outcome is not checked.
        if (c.kind == Kind::Delete) {
            // A refused delete is reported and the run goes on to its end.
            EXPECT_EQ(deleteFailures, 1);
        } else {
            EXPECT_EQ(ending.outcome, DeviceJob::Outcome::Failed) << c.label;
            // The result carries the library code, which must not be TRELM_OK.
            EXPECT_NE(ending.result, TRELM_OK) << c.label;
        }
        break;
    case Situation::Stopped:
        EXPECT_EQ(ending.outcome, DeviceJob::Outcome::Cancelled) << c.label;
        // The port is released for a clean reconnect.
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->IsReleased(); }, 2000)) << c.label;
        // Once the port is released, the user's stop leaves the session Stopped, unlike the Lost
        // of an unplugged line.
        EXPECT_EQ(session->GetState(), DeviceSession::State::Stopped) << c.label;
        break;
    case Situation::Unplugged:
        if (c.kind == Kind::Delete) {
            EXPECT_EQ(deleteFailures, 1);
        } else {
            EXPECT_EQ(ending.outcome, DeviceJob::Outcome::Failed) << c.label;
        }
        // Losing the line leaves the session Lost, unlike the Stopped of a user's stop.
        EXPECT_EQ(session->GetState(), DeviceSession::State::Lost) << c.label;
        break;
    }

    // What reached the device and the disk.
    const bool done = c.situation == Situation::Done;
    switch (c.kind) {
    case Kind::Connect:
        break;
    case Kind::List:
        if (done) {
            EXPECT_EQ(made, QStringList{QStringLiteral("1")});
        }
        break;
    case Kind::CopyTo: {
        // Any ending other than Done must leave no new.txt on the device at all, not even part of
        // it.
        const auto stored = device.file("new.txt");
        if (done) {
            ASSERT_TRUE(stored.has_value());
            // The emulator's byte vector is wrapped in a QByteArray, e.g. 600 bytes, to compare it
            // with what was read from disk.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored->data.data()),
                                 static_cast<qsizetype>(stored->data.size())),
                      localBytes);
        } else {
            EXPECT_FALSE(stored.has_value()) << c.label;
        }
        break;
    }
    case Kind::CopyFrom: {
        QFile copied(LocalPath("old.txt"));
        if (done) {
            ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
            EXPECT_EQ(copied.readAll(),
                      QByteArray(reinterpret_cast<const char*>(onDevice.data.data()),
                                 static_cast<qsizetype>(onDevice.data.size())));
            EXPECT_EQ(made, QStringList{LocalPath("old.txt")});
        } else {
            // No partial file, and nothing else left in the folder.
            EXPECT_FALSE(copied.exists()) << c.label;
            // Only the local new.txt may remain; QDir::Hidden makes a hidden leftover file count
            // as well.
            EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("new.txt")})
                << c.label;
        }
        break;
    }
    case Kind::Delete:
        // old.txt is gone exactly when the delete was done.
        EXPECT_EQ(device.file("old.txt").has_value(), !done) << c.label;
        break;
    }
}

// ---- Names at the edge of the device's 8.3 form -------------------------------------------

// The shared check and the device agree: a copy by the job stores exactly
// the names the check lets through; the others end the run as refused, and
// the report of what was not copied says why in the words of the check.
TEST_F(Jobs, NamesAtTheEdgeOfTheEightDotThreeFormAreJudgedAlikeByTheCheckAndTheDevice) {
    struct Row {
        const char* name;
        bool fits;
    };
    // For example "12345678.txt" fits (eight and three characters), while "123456789.txt" has nine
    // before the dot, "a.text" a four-character extension and "a.b.txt" two dots.
    const Row rows[] = {
        {"12345678.txt", true}, {"123456789.txt", false}, {"a.text", false},    {"a.b.txt", false},
        {"abc", true},          {"12345678", true},       {"123456789", false}, {"a.b", true},
    };
    const QString badName = texts.GetText(QLatin1String(TextKeys::DROP_BAD_NAME));
    // Each row runs its own job on the same session, one after another, and waits for it to end
    // before the next row starts.
    for (const Row& row : rows) {
        const QString name = QLatin1String(row.name);
        EXPECT_EQ(TransferCheck::FitsDeviceName(name), row.fits) << row.name;
        ASSERT_TRUE(TestFiles::Write(LocalPath(row.name), 10));
        // A fitting name gets an empty refusal; any other gets the DROP_BAD_NAME text that the
        // report below must also contain.
        EXPECT_EQ(TransferCheck::RefusalToDevice(LocalPath(row.name), name, texts),
                  row.fits ? QString() : badName)
            << row.name;
        Ending ending;
        QList<TransferCheck::NotCopied> notCopied;
        auto* job = new CopyToDeviceJob(*session, {{name, LocalPath(row.name), 0}}, texts);
        QObject::connect(job, &DeviceJob::Finished,
                         [&notCopied, job] { notCopied = job->NotCopied(); });
        StartJob(job, ending);
        ASSERT_TRUE(WaitForEnd(ending)) << row.name;
        EXPECT_EQ(ending.outcome, row.fits ? DeviceJob::Outcome::Done : DeviceJob::Outcome::Failed)
            << row.name;
        EXPECT_EQ(device.file(name.toLower().toStdString()).has_value(), row.fits) << row.name;
        // Codes are rendered as plain numbers here; only the name's own refusal text is checked in
        // the report.
        const QString report =
            TransferCheck::Report(notCopied, texts, [](int code) { return QString::number(code); });
        EXPECT_EQ(report.contains(name + QStringLiteral(" \u2014 ") + badName), !row.fits)
            << row.name << ": " << report.toStdString();
    }
}

// ---- Answers after the asker has gone -----------------------------------------------------

TEST_F(Jobs, AnAnswerIsNotDeliveredToAnObjectDestroyedWhileItWaited) {
    // The three callbacks add 1, 10 and 100, so the total tells which of them ran: 101 means the
    // open and the query for `living`, without the one for `going`.
    int delivered = 0;
    auto* living = new QObject;
    auto* going = new QObject;
    // Three calls are queued on the link, each tied to a receiver object that can be destroyed
    // before its answer comes.
    session->Link().Open(kCom, QByteArrayLiteral("baud=9600 parity=N data=8 stop=1"), living,
                         [&](const DeviceLink::OpenResult&) { ++delivered; });
    session->Link().Query(false, going, [&](const DeviceLink::QueryResult&) { delivered += 10; });
    session->Link().Query(false, living, [&](const DeviceLink::QueryResult&) { delivered += 100; });
    // `going` is destroyed while its query is still waiting in the queue.
    delete going;
    // Waits until the link is idle, then 20 ms more so that any late delivery would still be
    // counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->Link().IsBusy(); }, 10000));
    QTest::qWait(20);
    // The other askers got theirs; the one that went got nothing.
    EXPECT_EQ(delivered, 101);
    delete living;
}

// Every kind has Done, Refused and Stopped rows and all but Connect an Unplugged one; rows with
// code 0 act on the first request the device sees.
const Case kCases[] = {
    {Kind::Connect, Situation::Done, "", 0, "ConnectDone"},
    {Kind::Connect, Situation::Refused, "*", 0, "ConnectRefused"},
    {Kind::Connect, Situation::Stopped, "*", 0, "ConnectStopped"},
    {Kind::List, Situation::Done, "", 0, "ListDone"},
    {Kind::List, Situation::Refused, "*", 0, "ListRefused"},
    {Kind::List, Situation::Stopped, "GET_NV_FILE_INFO_LIST_DATA_PACKET",
     devsim::cmd::GetNvFileInfoListDataPacket, "ListStopped"},
    {Kind::List, Situation::Unplugged, "GET_NV_FILE_INFO_LIST_DATA_PACKET",
     devsim::cmd::GetNvFileInfoListDataPacket, "ListUnplugged"},
    {Kind::CopyTo, Situation::Done, "", 0, "CopyToDone"},
    {Kind::CopyTo, Situation::Refused, "CREATE_NV_FILE", 0, "CopyToRefused"},
    {Kind::CopyTo, Situation::Stopped, "CREATE_NV_FILE_DATA_PACKET@2",
     devsim::cmd::CreateNvFileDataPacket, "CopyToStopped"},
    {Kind::CopyTo, Situation::Unplugged, "CREATE_NV_FILE_DATA_PACKET@2",
     devsim::cmd::CreateNvFileDataPacket, "CopyToUnplugged"},
    {Kind::CopyFrom, Situation::Done, "", 0, "CopyFromDone"},
    {Kind::CopyFrom, Situation::Refused, "READ_NV_FILE", 0, "CopyFromRefused"},
    {Kind::CopyFrom, Situation::Stopped, "READ_NV_FILE_DATA_PACKET@2",
     devsim::cmd::ReadNvFileDataPacket, "CopyFromStopped"},
    {Kind::CopyFrom, Situation::Unplugged, "READ_NV_FILE_DATA_PACKET@2",
     devsim::cmd::ReadNvFileDataPacket, "CopyFromUnplugged"},
    {Kind::Delete, Situation::Done, "", 0, "DeleteDone"},
    {Kind::Delete, Situation::Refused, "DELETE_NV_FILE", 0, "DeleteRefused"},
    {Kind::Delete, Situation::Stopped, "DELETE_NV_FILE", devsim::cmd::DeleteNvFile,
     "DeleteStopped"},
    {Kind::Delete, Situation::Unplugged, "DELETE_NV_FILE", devsim::cmd::DeleteNvFile,
     "DeleteUnplugged"},
};

// Each case's label becomes the name of its instantiated test.
INSTANTIATE_TEST_SUITE_P(Cases, Jobs, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
