// The device file list against the device emulator, served on a real
// pseudo-terminal that the library opens as a COM port through TRELM_PORTS.
#include "TargetFileList.h"
#include "DeviceActions.h"
#include "DeviceSession.h"
#include "FakeMainWindow.h"
#include "RecordingPrompter.h"
#include "TestFiles.h"
#include "TextKeys.h"

#include "devsim/CommandTable.h"
#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include "Missing.h"
#include "Ser2net.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QThread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Tests the device file list pane end to end against an emulated device served on a
// pseudo-terminal. Each test's fixture links that terminal into a temporary port directory as COM
// 7, points TRELM_PORTS at the directory, initialises the library on that port and wires the list
// to a fake main window. Tests seed files with Put, start loads through DeviceActions and pump the
// event loop with Await or Settle until the link answers. They then check the rows, the prompts
// recorded by RecordingPrompter, the state messages sent to the owner and the emulator's
// per-command request counts.
constexpr unsigned kCom = 7;
// Column spec handed to SetColumns in SetUp; the tests index the resulting columns as 0 name, 1
// size, 2 date and 3 attribute letters.
const char kHeading[] = "Name, 120;Size, 80;Date, 110;Attr, 40;";

// Narrows each field with static_cast to the emulator's widths, so out-of-range values would wrap
// silently; callers pass real calendar values only.
devsim::Timestamp Stamp(int year, int month, int day, int hour, int minute, int second) {
    devsim::Timestamp stamp;
    stamp.year = static_cast<std::uint16_t>(year);
    stamp.month = static_cast<std::uint8_t>(month);
    stamp.day = static_cast<std::uint8_t>(day);
    stamp.hour = static_cast<std::uint8_t>(hour);
    stamp.minute = static_cast<std::uint8_t>(minute);
    stamp.second = static_cast<std::uint8_t>(second);
    return stamp;
}

// Fills the file with size bytes of 0x5A, so only the length matters to the listing. The date
// column shows the created stamp: the default 2024-03-07 09:05:03 appears as "03/07/24  09:05:03".
// The modified stamp is fixed and never checked.
devsim::NvFile File(const char* name, std::size_t size, std::uint16_t attributes = 0,
                    devsim::Timestamp created = Stamp(2024, 3, 7, 9, 5, 3)) {
    devsim::NvFile file;
    file.name = name;
    file.data.assign(size, 0x5A);
    file.created = created;
    file.modified = Stamp(2024, 4, 1, 10, 0, 0);
    file.attributes = attributes;
    return file;
}

class DeviceList : public ::testing::Test {
protected:
    // Order matters here: the server must be running before linkInto adds the COM 7 entry, and
    // TRELM_PORTS must be set before TRELM_Init so the library looks in the temporary directory. A
    // failed ASSERT stops the test before any body runs.
    void SetUp() override {
        ASSERT_TRUE(ports.isValid());
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        ASSERT_TRUE(server.linkInto(ports.path().toStdString(), kCom, &error)) << error;
        // The overwrite flag 1 replaces a value left by an earlier test.
        setenv("TRELM_PORTS", ports.path().toLocal8Bit().constData(), 1);
        ASSERT_EQ(TRELM_Init(kCom, TRELM_DEFAULT_MODE), 0u);
        ASSERT_TRUE(owner.textsLoaded);
        list.SetOwner(&owner);
        // Delete failures reach owner.LibraryError, which FailedDeletesAreReportedOneByOne reads
        // back through LibraryErrors.
        actions.SetDeleteFailed([this](int result) { owner.LibraryError(result); });
        ASSERT_TRUE(list.SetColumns(QString::fromLatin1(kHeading)));
    }

    void TearDown() override {
        // Unsetting the variable keeps later tests from resolving ports in a directory that
        // QTemporaryDir deletes with the fixture.
        server.stop();
        unsetenv("TRELM_PORTS");
    }

    void Put(const devsim::NvFile& file) {
        std::string error;
        ASSERT_TRUE(device.putFile(file, &error)) << error;
    }

    // Reads one column top to bottom, so comparing against a vector checks both the texts and the
    // row order.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < list.RowCount(); ++row) {
            texts.push_back(list.RowText(row, column).toStdString());
        }
        return texts;
    }

    // Every UM_DEVICE_LIST_STATE the owner received. In these tests, first equals the file count,
    // and second is 1 whenever the device answered (even empty or refused) and 0 when there was no
    // line.
    std::vector<FakeMainWindow::Call> States() const {
        return owner.CallsOf(MainWindowMessages::UM_DEVICE_LIST_STATE);
    }

    void SelectAll() {
        for (int row = 0; row < list.RowCount(); ++row) {
            list.topLevelItem(row)->setSelected(true);
        }
    }

    // Clears the selection first so exactly one row ends up selected; the assert fails if the name
    // is missing or appears twice.
    void SelectName(const char* name) {
        list.clearSelection();
        for (int row = 0; row < list.RowCount(); ++row) {
            if (list.RowText(row, 0) == QLatin1String(name)) {
                list.topLevelItem(row)->setSelected(true);
            }
        }
        ASSERT_EQ(list.SelectedRows().size(), 1) << name;
    }

    // Starts a load of the list (Load or Refresh) and waits for its answer.
    int Await(void (DeviceActions::*start)(DeviceActions::LoadDone)) {
        // Starts at -1, so a timed-out load returns a value no test expects, on top of the failed
        // EXPECT.
        int answer = -1;
        bool answered = false;
        (actions.*start)([&](int result) {
            answer = result;
            answered = true;
        });
        // qWaitFor runs the event loop, which lets the answer queued to the interface thread
        // arrive; the limit is 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
        return answer;
    }
    int Load() { return Await(&DeviceActions::Load); }
    int Refresh() { return Await(&DeviceActions::Refresh); }

    // Waits until the link has answered everything (a delete run and its
    // reload).
    void Settle() {
        // The session stays busy through the whole delete run and the reload that follows it, so
        // this waits for both.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.IsBusy(); }, 20000));
    }

    // Sums both delete commands, so any delete request at all counts.
    std::uint64_t Deletes() const {
        return device.requestCount(devsim::cmd::DeleteNvFile) +
               device.requestCount(devsim::cmd::DeleteWriteProtectedNvFile);
    }

    // Declaration order is relied on: device precedes the server that is built on it, and session,
    // list and host precede actions, which is constructed from them.
    QTemporaryDir ports;
    devsim::Device device;
    devsim::PtyServer server{device};
    FakeMainWindow owner;
    RecordingPrompter prompter;
    DeviceSession session;
    TargetFileList list;
    // The window the pane's device work belongs to.
    QWidget host;
    DeviceActions actions{session, list, owner.langReader, host};
};

// ---- Loading --------------------------------------------------------------------------

struct ListingRow {
    // Used as the test name suffix by the INSTANTIATE name generator.
    const char* name;
    bool serviceMode;
    std::vector<std::string> names;
    std::vector<std::string> sizes;
    std::vector<std::string> letters;
};

// Files are put a, b, c, d and listed in reverse. Hidden d.sys shows only in service mode. Sizes
// below 1024 stay in bytes (900). 2048/1024 gives "2.00 KB" and 12800/1024 gives "12.5 KB".
// 65535/1024 ≈ 63.999 is expected as "63.9 KB", which is truncated, not rounded. Letters are r for
// read-only and h for hidden.
const ListingRow kListingRows[] = {
    {"PlainListingLeavesHiddenFilesOut",
     false,
     {"c.dat", "b.bin", "a.txt"},
     {"12.5 KB", "2.00 KB", "900 bytes"},
     {"", "r", ""}},
    {"ServiceModeListsThemWithTheirLetters",
     true,
     {"d.sys", "c.dat", "b.bin", "a.txt"},
     {"63.9 KB", "12.5 KB", "2.00 KB", "900 bytes"},
     {"rh", "", "r", ""}},
};

class DeviceListLoad : public DeviceList, public ::testing::WithParamInterface<ListingRow> {};

TEST_P(DeviceListLoad, RowsStandInReverseListingOrder) {
    const ListingRow& row = GetParam();
    Put(File("a.txt", 900));
    Put(File("b.bin", 2048, devsim::NvFile::ReadOnly, Stamp(1999, 12, 31, 23, 59, 58)));
    Put(File("c.dat", 12800));
    Put(File("d.sys", 65535, devsim::NvFile::ReadOnly | devsim::NvFile::Hidden));
    // Must be set before Load; it decides which listing command goes out, as the request counts
    // below check.
    list.serviceMode = row.serviceMode;

    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(Column(0), row.names);
    EXPECT_EQ(Column(1), row.sizes);
    EXPECT_EQ(Column(3), row.letters);
    const int count = static_cast<int>(row.names.size());
    EXPECT_EQ(list.GetFileCount(), count);
    for (int i = 0; i < count; ++i) {
        // Only b.bin has its own created stamp (1999-12-31 23:59:58), which is expected as
        // "12/31/99  23:59:58".
        const std::string expected = row.names[static_cast<std::size_t>(i)] == "b.bin"
                                         ? "12/31/99  23:59:58"
                                         : "03/07/24  09:05:03";
        EXPECT_EQ(list.RowText(i, 2).toStdString(), expected)
            << row.names[static_cast<std::size_t>(i)];
    }
    // One load sends exactly one state message, carrying the row count.
    ASSERT_EQ(States().size(), 1u);
    EXPECT_EQ(States()[0].first, count);
    EXPECT_EQ(States()[0].second, 1);
    EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoListEx), row.serviceMode ? 1u : 0u);
    EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoList), row.serviceMode ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceListLoad, ::testing::ValuesIn(kListingRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Sorting on column 1 orders by the byte count (900 < 2048 < 12800). It does not compare the
// formatted text, and RowItemData of the last row holds the raw 12800.
TEST_F(DeviceList, SizeColumnSortsByTheReportedBytes) {
    Put(File("a.txt", 900));
    Put(File("b.bin", 2048));
    Put(File("c.dat", 12800));
    ASSERT_EQ(Load(), 0);
    list.SortByColumn(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a.txt", "b.bin", "c.dat"}));
    EXPECT_EQ(list.RowItemData(2), 12800);
}

TEST_F(DeviceList, DeviceWithoutFiles) {
    // An empty device gives NoFiles rather than 0, yet the state still reports that the device
    // answered.
    EXPECT_EQ(Load(), TargetFileList::NoFiles);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.GetFileCount(), 0);
    ASSERT_EQ(States().size(), 1u);
    EXPECT_EQ(States()[0].first, 0);
    EXPECT_EQ(States()[0].second, 1);
}

TEST_F(DeviceList, RefusedListing) {
    Put(File("a.txt", 1));
    // The fault is armed before Load, so the listing request itself is refused. Load then returns
    // TRELM_ERROR_DEVICE_ERROR and no rows are shown.
    ASSERT_TRUE(device.addFault("GET_NV_FILE_INFO_LIST=status:1"));
    EXPECT_EQ(Load(), TRELM_ERROR_DEVICE_ERROR);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.GetFileCount(), 0);
    ASSERT_EQ(States().size(), 1u);
    EXPECT_EQ(States()[0].first, 0);
    EXPECT_EQ(States()[0].second, 1);
}

TEST_F(DeviceList, NoDeviceOnTheLine) {
    Put(File("a.txt", 1));
    // A COM port that does not exist leaves the library without a line.
    EXPECT_NE(TRELM_Init(kCom + 1, TRELM_DEFAULT_MODE), 0u);
    // Without a line the load fails before any request reaches the emulator, and the state's
    // second value is 0.
    const int result = Load();
    EXPECT_NE(result, 0);
    EXPECT_NE(result, TargetFileList::NoFiles);
    EXPECT_EQ(list.RowCount(), 0);
    ASSERT_EQ(States().size(), 1u);
    EXPECT_EQ(States()[0].first, 0);
    EXPECT_EQ(States()[0].second, 0);
    EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoList), 0u);
}

TEST_F(DeviceList, ReadByTheLinkShownOnTheInterfaceThread) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 2));
    TargetFileList::Listing listing;
    bool answered = false;
    bool onInterfaceThread = false;
    // The callback is checked to run on the list's thread. Reading alone adds no rows; they appear
    // only once ShowListing is given the listing.
    session.Link().ReadListing(false, &list, [&](const TargetFileList::Listing& answer) {
        listing = answer;
        answered = true;
        onInterfaceThread = QThread::currentThread() == list.thread();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_EQ(listing.records.size(), 2u);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.ShowListing(listing), 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "a.txt"}));
}

TEST_F(DeviceList, RefreshListsTheDeviceAgain) {
    Put(File("a.txt", 1));
    ASSERT_EQ(Load(), 0);
    // b.bin is added after the first load, so it shows only because Refresh asks the device again.
    Put(File("b.bin", 1));
    EXPECT_EQ(Refresh(), 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "a.txt"}));
}

// ---- Deleting --------------------------------------------------------------------------

TEST_F(DeviceList, DeletesOneFileAfterTheQuestion) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 1));
    ASSERT_EQ(Load(), 0);
    SelectName("a.txt");
    owner.ClearCalls();
    // No answer is queued, and the delete still goes ahead, so an empty answer queue acts as OK
    // here.
    QTest::keyClick(&list, Qt::Key_Delete);
    Settle();

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              owner.langReader.GetText(TextKeys::MSG_DELETE_ONE) + QStringLiteral("\na.txt"));
    EXPECT_EQ(prompter.messages[0].caption, owner.langReader.GetText(TextKeys::MSG_CAPTION));
    EXPECT_EQ(prompter.messages[0].icon, Prompter::Icon::Question);
    EXPECT_EQ(prompter.messages[0].buttons, Prompter::Buttons::OkCancel);
    EXPECT_FALSE(device.file("a.txt").has_value());
    EXPECT_EQ(Column(0), std::vector<std::string>{"b.bin"});
    // The calls were cleared before the key press, so this single state is the reload after the
    // delete.
    EXPECT_EQ(States().size(), 1u);
}

TEST_F(DeviceList, CancelDeletesNothing) {
    Put(File("a.txt", 1));
    ASSERT_EQ(Load(), 0);
    SelectAll();
    // The queued Cancel answers the confirmation, so no delete request is sent.
    prompter.answers.push_back(Prompter::Cancel);
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(Deletes(), 0u);
    EXPECT_TRUE(device.file("a.txt").has_value());
}

TEST_F(DeviceList, SecondOfThreeIsReadOnlyWithoutServiceMode) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 1, devsim::NvFile::ReadOnly));
    Put(File("c.dat", 1));
    ASSERT_EQ(Load(), 0);
    SelectAll();
    owner.ClearCalls();
    // Three rows selected: the confirmation uses MSG_DELETE_MANY, b.bin is refused with a second
    // message, and a.txt and c.dat go out as plain deletes.
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();

    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[0].text, owner.langReader.GetText(TextKeys::MSG_DELETE_MANY));
    const RecordingPrompter::Shown& refusal = prompter.messages[1];
    const QString format = owner.langReader.GetText(TextKeys::MSG_CANT_DELETE_READONLY);
    ASSERT_TRUE(format.contains(QStringLiteral("%s")));
    // The "%s" in the translated format is replaced by the refused file name.
    EXPECT_EQ(refusal.text, QString(format).replace(QStringLiteral("%s"), QStringLiteral("b.bin")));
    EXPECT_EQ(refusal.caption, owner.langReader.GetText(TextKeys::MSG_CANT_DELETE_CAPTION));
    EXPECT_EQ(refusal.icon, Prompter::Icon::None);
    EXPECT_EQ(refusal.buttons, Prompter::Buttons::Ok);

    EXPECT_FALSE(device.file("a.txt").has_value());
    EXPECT_TRUE(device.file("b.bin").has_value());
    EXPECT_FALSE(device.file("c.dat").has_value());
    EXPECT_EQ(device.requestCount(devsim::cmd::DeleteNvFile), 2u);
    EXPECT_EQ(device.requestCount(devsim::cmd::DeleteWriteProtectedNvFile), 0u);
    // Reloaded once, at the end.
    EXPECT_EQ(States().size(), 1u);
    EXPECT_EQ(Column(0), std::vector<std::string>{"b.bin"});
    EXPECT_TRUE(owner.LibraryErrors().empty());
}

TEST_F(DeviceList, OneReadOnlyFileIsRefusedWithoutDeviceTraffic) {
    Put(File("b.bin", 1, devsim::NvFile::ReadOnly));
    ASSERT_EQ(Load(), 0);
    SelectAll();
    owner.ClearCalls();
    // Counters are reset after the load, so any request seen below would have come from the delete
    // run; the refusal happens before any traffic and skips the reload.
    device.resetCounters();
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();

    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_TRUE(prompter.messages[1].text.contains(QStringLiteral("b.bin")));
    EXPECT_EQ(device.requestCounts().size(), 0u);
    // Not reloaded.
    EXPECT_TRUE(States().empty());
    EXPECT_EQ(list.RowCount(), 1);
}

TEST_F(DeviceList, ServiceModeDeletesReadOnlyFilesAsWriteProtected) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 1, devsim::NvFile::ReadOnly));
    // Set before Load, so the listing and the delete run both take the service-mode path.
    list.serviceMode = true;
    ASSERT_EQ(Load(), 0);
    SelectName("b.bin");
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();

    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_FALSE(device.file("b.bin").has_value());
    // In service mode a read-only file is deleted with the write-protected command instead of
    // being refused, with no second prompt.
    EXPECT_EQ(device.requestCount(devsim::cmd::DeleteWriteProtectedNvFile), 1u);
    EXPECT_EQ(device.requestCount(devsim::cmd::DeleteNvFile), 0u);
    EXPECT_EQ(Column(0), std::vector<std::string>{"a.txt"});
}

TEST_F(DeviceList, FailedDeletesAreReportedOneByOne) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 1));
    Put(File("c.dat", 1));
    ASSERT_EQ(Load(), 0);
    // The first delete request (the list's top row, c.dat) is refused.
    ASSERT_TRUE(device.addFault("DELETE_NV_FILE@1=status:6"));
    SelectAll();
    owner.ClearCalls();
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();

    // Only the refused delete is reported; the run carries on with the remaining files and reloads
    // once.
    EXPECT_EQ(owner.LibraryErrors(), std::vector<int>{TRELM_ERROR_DEVICE_ERROR});
    EXPECT_TRUE(device.file("c.dat").has_value());
    EXPECT_FALSE(device.file("b.bin").has_value());
    EXPECT_FALSE(device.file("a.txt").has_value());
    EXPECT_EQ(States().size(), 1u);
    EXPECT_EQ(Column(0), std::vector<std::string>{"c.dat"});
}

TEST_F(DeviceList, DeleteKeyWithoutSelectionShowsNothing) {
    Put(File("a.txt", 1));
    ASSERT_EQ(Load(), 0);
    list.clearSelection();
    // With no selection, the Delete key shows no prompt and sends no request.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Deletes(), 0u);
}

TEST_F(DeviceList, RightArrowStartsTheCopyFromTheDevice) {
    Put(File("a.txt", 1));
    Put(File("b.bin", 1));
    ASSERT_EQ(Load(), 0);
    list.setCurrentItem(list.topLevelItem(0));
    // Right starts the copy from the device, while Left on this list does not start a copy to it.
    QTest::keyClick(&list, Qt::Key_Right);
    EXPECT_EQ(owner.copyFromDeviceCalls, 1);
    QTest::keyClick(&list, Qt::Key_Left);
    EXPECT_EQ(owner.copyToDeviceCalls, 0);
    // The key then takes its usual course: the current row stays.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
}

// A production line reaches its device through a serial device server: COM 9
// is a file of the port map that holds the server's address, and the list
// comes through it (raw TCP and Telnet with the COM port option alike).
TEST_F(DeviceList, ListsThroughASerialDeviceServerNamedByAComFile) {
    if (!trelm::test::Ser2net::Installed()) {
        QUARN_SKIP_MISSING("ser2net is not installed (scripts/deps.sh installs it)");
    }
    Put(File("a.txt", 900));
    Put(File("b.bin", 2048));
    // Runs the same listing once over a raw TCP port and once over Telnet with the COM port
    // option.
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        // ser2net serves the pseudo-terminal's slave side, with its config written to a fresh
        // temporary directory each pass.
        trelm::test::Ser2net ser2net(server.slavePath(), config.path().toStdString());
        ASSERT_TRUE(ser2net.Running());
        const std::string url = telnet ? ser2net.TelnetUrl() : ser2net.RawUrl();
        // The com9 file in the TRELM_PORTS directory holds the server's URL, which is how COM 9
        // reaches it.
        std::ofstream(ports.path().toStdString() + "/com9") << url << "\n";
        // The session leaves the pseudo-terminal, so the server may open it.
        ASSERT_EQ(TRELM_Init(9, TRELM_DEFAULT_MODE), 0u);
        EXPECT_EQ(Load(), 0);
        EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "a.txt"}));
        EXPECT_EQ(Column(1), (std::vector<std::string>{"2.00 KB", "900 bytes"}));
        // A port that does not exist ends the session before the server
        // stops.
        EXPECT_NE(TRELM_Init(kCom + 1, TRELM_DEFAULT_MODE), 0u);
    }
    // One plain listing per pass gives two requests.
    EXPECT_EQ(device.requestCount(devsim::cmd::GetNvFileInfoList), 2u);
}

// A translated refusal text with other conversions than one "%s" is shown
// with them as plain text: nothing is read that was not passed.
TEST_F(DeviceList, RefusalTextWithStrayConversionsIsSafe) {
    // The process id in the name keeps concurrent test runs from sharing the file.
    const QString path = QDir::tempPath() + QStringLiteral("/quarn-lang-%1.txt").arg(getpid());
    ASSERT_TRUE(TestFiles::WriteText(
        path, QStringLiteral("MSG_CANT_DELETE_READONLY=%d%% of %s %s %n %x\n")));
    ASSERT_TRUE(owner.langReader.Load(path));
    // The text is read by Load, so the file can go at once.
    QFile::remove(path);
    Put(File("b.bin", 1, devsim::NvFile::ReadOnly));
    ASSERT_EQ(Load(), 0);
    SelectAll();
    list.RunCommand(FileList::ID_DELETE_COMMAND);
    Settle();
    ASSERT_EQ(prompter.messages.size(), 2u);
    // Only the first "%s" receives the name, "%%" becomes "%", and every other conversion stays
    // literal: "%d%% of %s %s %n %x" becomes "%d% of b.bin %s %n %x".
    EXPECT_EQ(prompter.messages[1].text, QStringLiteral("%d% of b.bin %s %n %x"));
}

} // namespace
