// TRELM_CancelPendingCall from another thread, against a device that has gone
// silent in the middle of a call: the call returns
// TRELM_ERROR_FILE_TRANSFER_CANCELLED at once instead of after the protocol's
// time-outs (minutes at full scale), local files stay as they were, the
// device is told to drop what was in hand, and the next call works.
#include "EmulatorLibraryTest.h"
#include "LocalFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using library_test::FolderEntries;
using library_test::ReadAll;

namespace {

using namespace std::chrono_literals;

// Far below the time a silent line costs at full scale (more than 20 s for
// one attempt), far above what a cancel takes.
constexpr auto kPrompt = 5s;

const std::string kSource(450, 'q');
const std::string kOldLocal = "the local file before the copy";

struct SilentCase {
    const char* name;
    const char* fault;   // the device stops answering here
    uint16_t silentCode; // the request that goes unanswered
    std::function<TRELM_Result(const fs::path& local)> call;
};

// Test names show the row's name, not its bytes.
[[maybe_unused]] void PrintTo(const SilentCase& row, std::ostream* out) {
    *out << row.name;
}

const SilentCase kCases[] = {
    {"listing", "GET_NV_FILE_INFO_LIST=silent", devsim::cmd::GetNvFileInfoList,
     [](const fs::path&) {
         uint32_t count = 0;
         TRELM_FILE_INFO info{};
         info.StructSize = TRELM_FILE_INFO_SIZE;
         return TRELM_FindFirstFile(0, &count, &info);
     }},
    {"query", "NV_FILE_EXIST=silent", devsim::cmd::NvFileExist,
     [](const fs::path&) {
         uint32_t exists = 0;
         return TRELM_FileExists("big.dat", 0, &exists);
     }},
    // Three attempts with a second's pause between them: the pause ends too.
    {"device information", "WAKE_UP_DUT=silent", devsim::cmd::WakeUpDut,
     [](const fs::path&) {
         uint32_t a = 0;
         uint32_t b = 0;
         return TRELM_GetConnectedDeviceInfo(&a, &b);
     }},
    {"copy to the device", "CREATE_NV_FILE_DATA_PACKET@2-=silent",
     devsim::cmd::CreateNvFileDataPacket,
     [](const fs::path& local) { return TRELM_CopyFileToDevice((local / "new.dat").c_str(), 0); }},
    {"copy from the device", "READ_NV_FILE_DATA_PACKET@2-=silent",
     devsim::cmd::ReadNvFileDataPacket,
     [](const fs::path& local) {
         return TRELM_CopyFileFromDevice("big.dat", (local / "dest.dat").c_str());
     }},
};

class CancelPendingCall : public EmulatorLibraryTest,
                          public ::testing::WithParamInterface<SilentCase> {
protected:
    void SetUp() override {
        EmulatorLibraryTest::SetUp();
        PutFile("big.dat", kSource);
        std::ofstream(local.Path() / "new.dat", std::ios::binary) << kSource;
        std::ofstream(local.Path() / "dest.dat", std::ios::binary) << kOldLocal;
        // Full-length waits: without the cancel, the call would take minutes.
        trelm::timing::SetScale(1.0);
    }

    // Waits until the device has seen `code` `count` times.
    bool AwaitRequest(uint16_t code, uint64_t count = 1) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (emulator.requestCount(code) < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

TEST_P(CancelPendingCall, EndsTheCallAtOnceAndTheNextCallWorks) {
    const SilentCase& row = GetParam();
    AddFault(row.fault);
    const uint64_t seenBefore = emulator.requestCount(row.silentCode);
    const uint64_t storesBefore = emulator.requestCount(devsim::cmd::CreateNvFileStoreFile);

    std::future<TRELM_Result> call =
        std::async(std::launch::async, [&] { return row.call(local.Path()); });
    const uint64_t unanswered = row.silentCode == devsim::cmd::CreateNvFileDataPacket ||
                                        row.silentCode == devsim::cmd::ReadNvFileDataPacket
                                    ? 2
                                    : 1;
    ASSERT_TRUE(AwaitRequest(row.silentCode, seenBefore + unanswered));
    std::this_thread::sleep_for(100ms); // well inside the wait for the answer

    const auto cancelledAt = std::chrono::steady_clock::now();
    EXPECT_EQ(TRELM_CancelPendingCall(), TRELM_OK);
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready) << "the call did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, kPrompt);
    EXPECT_EQ(call.get(), TRELM_ERROR_FILE_TRANSFER_CANCELLED);
    EXPECT_EQ(ExtendedError().second, TRELM_LINK_OK) << "the line did not fail";

    // The local side: the source of a copy and an earlier destination are
    // untouched, and no temporary file is left.
    EXPECT_EQ(FolderEntries(local.Path()), (std::vector<std::string>{"dest.dat", "new.dat"}));
    EXPECT_EQ(ReadAll(local.Path() / "dest.dat"), kOldLocal);
    EXPECT_EQ(ReadAll(local.Path() / "new.dat"), kSource);
    // The device side: an incomplete file is dropped by the store command,
    // an open read is ended.
    EXPECT_FALSE(emulator.file("new.dat").has_value());
    EXPECT_EQ(emulator.openFiles(), 0u);
    if (row.silentCode == devsim::cmd::CreateNvFileDataPacket) {
        EXPECT_EQ(emulator.requestCount(devsim::cmd::CreateNvFileStoreFile), storesBefore + 1);
    }
    if (row.silentCode == devsim::cmd::ReadNvFileDataPacket) {
        EXPECT_EQ(emulator.requestCount(devsim::cmd::ReadNvFileTerminateRead), 1u);
    }

    // The device answers again: the same session goes on.
    emulator.clearFaults();
    trelm::timing::SetScale(0.1);
    EXPECT_EQ(TRELM_CopyFileFromDevice("big.dat", (local.Path() / "dest.dat").c_str()), TRELM_OK);
    EXPECT_EQ(ReadAll(local.Path() / "dest.dat"), kSource);
    EXPECT_EQ(TRELM_CopyFileToDevice((local.Path() / "new.dat").c_str(), 0), TRELM_OK);
    ASSERT_TRUE(emulator.file("new.dat").has_value());
    EXPECT_EQ(emulator.file("new.dat")->data.size(), kSource.size());
}

INSTANTIATE_TEST_SUITE_P(SilentDevice, CancelPendingCall, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (*c != ' ') {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

// The port search on a silent port ends as well; the next search finds the
// device once it answers.
TEST_F(EmulatorLibraryTest, CancelEndsAPortSearch) {
    AddFault("WAKE_UP_DUT=silent");
    trelm::timing::SetScale(1.0);
    std::future<TRELM_Result> call =
        std::async(std::launch::async, [] { return TRELM_Init(0, ""); });
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (emulator.requestCount(devsim::cmd::WakeUpDut) == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(TRELM_CancelPendingCall(), TRELM_OK);
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(call.get(), TRELM_ERROR_FILE_TRANSFER_CANCELLED);

    emulator.clearFaults();
    trelm::timing::SetScale(0.1);
    EXPECT_EQ(TRELM_Init(0, ""), TRELM_OK);
    uint32_t a = 0;
    uint32_t b = 0;
    EXPECT_EQ(TRELM_GetConnectedDeviceInfo(&a, &b), TRELM_OK);
}

// A cancel while no call runs is dropped: the calls after it run whole.
TEST_F(EmulatorLibraryTest, CancelWithoutACallIsDropped) {
    PutFile("big.dat", kSource);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TRELM_CancelPendingCall(), TRELM_OK);
    }
    uint32_t exists = 0;
    EXPECT_EQ(TRELM_FileExists("big.dat", 0, &exists), TRELM_OK);
    EXPECT_EQ(exists, 1u);
    const fs::path dest = local.Path() / "copy.dat";
    EXPECT_EQ(TRELM_CopyFileFromDevice("big.dat", dest.c_str()), TRELM_OK);
    EXPECT_EQ(ReadAll(dest), kSource);
    EXPECT_EQ(TRELM_CancelPendingCall(), TRELM_OK);
    uint32_t count = 0;
    TRELM_FILE_INFO info{};
    info.StructSize = TRELM_FILE_INFO_SIZE;
    EXPECT_EQ(TRELM_FindFirstFile(0, &count, &info), TRELM_OK);
    EXPECT_EQ(count, 1u);
}

} // namespace
