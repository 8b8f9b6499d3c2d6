// The sync plan: each verdict from a folder and a listing side by side, the
// refusals at their boundaries, the --delete rules, device names and the
// order in which sync carries the plan out.
#include "loadset/SyncPlan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using trelm::loadset::SyncPlan;
using Verdict = SyncPlan::Verdict;

// A shared modification time. Device turns it into a device stamp, so that a local file and a
// device file with equal sizes compare as unchanged.
constexpr std::time_t kWhen = 1700000000;

// The path puts the name under "load/". The size is 64-bit, so that values above the device limit
// can be given.
SyncPlan::LocalFile Local(const std::string& name, uint64_t size, std::time_t modified = kWhen) {
    return {name, "load/" + name, size, modified};
}

// The attr bits as the delete test uses them: 1 read-only, 2 hidden, 3 both.
SyncPlan::DeviceFile Device(const std::string& name, uint32_t size, uint32_t attr = 0,
                            std::time_t modified = kWhen) {
    return {name, size, SyncPlan::DeviceStamp(modified), attr};
}

// refusal stays 0 for every verdict except CannotCopy.
struct Expected {
    Verdict verdict;
    std::string why;
    uint32_t refusal = 0;
};

std::map<std::string, Expected> Verdicts(const std::vector<SyncPlan::Entry>& plan) {
    std::map<std::string, Expected> verdicts;
    for (const SyncPlan::Entry& entry : plan) {
        // An entry with a local file is keyed by its local name, so that "Z.CFG" matched to the
        // device file "z.cfg" is found as "Z.CFG". A name seen twice fails the test.
        const std::string key = entry.local ? entry.local->name : entry.name;
        EXPECT_EQ(verdicts.count(key), 0u) << key;
        verdicts[key] = {entry.verdict, entry.why, entry.refusal};
    }
    return verdicts;
}

void ExpectVerdicts(const std::vector<SyncPlan::Entry>& plan,
                    const std::map<std::string, Expected>& expected) {
    const auto verdicts = Verdicts(plan);
    // Equal counts mean the plan has no entry that the test did not expect.
    ASSERT_EQ(verdicts.size(), expected.size());
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(verdicts.count(name), 1u);
        const Expected& got = verdicts.at(name);
        // The verdicts are compared as names, so that a failure prints readable text.
        EXPECT_STREQ(SyncPlan::VerdictName(got.verdict), SyncPlan::VerdictName(want.verdict));
        EXPECT_EQ(got.why, want.why);
        EXPECT_EQ(got.refusal, want.refusal);
    }
}

// Only A to Z are lowered. "@[`{" are the bytes just outside the two letter ranges and stay as
// they are, and so do the UTF-8 bytes of É.
TEST(SyncPlan, DeviceNamesLowerOnlyTheLettersAToZ) {
    const std::pair<std::string, std::string> rows[] = {
        {"BOOT.CFG", "boot.cfg"},       {"Z.BIN", "z.bin"},
        {"FIZZ.TXT", "fizz.txt"},       {"A@[`{Z.X", "a@[`{z.x"},
        {"caf\xC3\x89", "caf\xC3\x89"}, {"mixed.Cfg", "mixed.cfg"},
    };
    for (const auto& [local, device] : rows) {
        EXPECT_EQ(SyncPlan::DeviceName(local), device) << local;
    }
}

TEST(SyncPlan, LocalNamesInUpperCaseMeetTheirDeviceFiles) {
    // The device keeps the names the copy sent, lowered; a second sync finds
    // them unchanged and a --delete finds nothing to remove.
    const std::vector<SyncPlan::LocalFile> local = {Local("Z.CFG", 10), Local("FIZZ.BIN", 20),
                                                    Local("AZ.TXT", 30)};
    const std::vector<SyncPlan::DeviceFile> device = {Device("z.cfg", 10), Device("fizz.bin", 20),
                                                      Device("az.txt", 30)};
    // The third argument of Compare is the --delete switch; with it on, matching device files
    // still give no Delete verdict.
    ExpectVerdicts(SyncPlan::Compare(local, device, true), {{"Z.CFG", {Verdict::Unchanged, ""}},
                                                            {"FIZZ.BIN", {Verdict::Unchanged, ""}},
                                                            {"AZ.TXT", {Verdict::Unchanged, ""}}});
}

TEST(SyncPlan, NamesAndSizesTheDeviceCannotTakeAreRefusedAtTheirBoundaries) {
    // The boundaries: an 8-character base is accepted and a 9-character one refused, a name
    // without an extension is fine, a 4-character extension is refused, and 65535 bytes pass while
    // 65536 fail with the size code.
    const std::vector<SyncPlan::LocalFile> local = {
        Local("abcdefgh.txt", 1),     Local("abcdefghi.txt", 1), Local("abcdefgh", 1),
        Local("abcdefghi", 1),        Local("name.conf", 1),     Local("largest.bin", 65535),
        Local("toolarge.bin", 65536),
    };
    const std::string notEightThree = "the name is not 8.3";
    ExpectVerdicts(
        SyncPlan::Compare(local, {}, false),
        {{"abcdefgh.txt", {Verdict::Copy, ""}},
         {"abcdefghi.txt", {Verdict::CannotCopy, notEightThree, TRELM_ERROR_PC_FILENAME_INVALID}},
         {"abcdefgh", {Verdict::Copy, ""}},
         {"abcdefghi", {Verdict::CannotCopy, notEightThree, TRELM_ERROR_PC_FILENAME_INVALID}},
         {"name.conf", {Verdict::CannotCopy, notEightThree, TRELM_ERROR_PC_FILENAME_INVALID}},
         {"largest.bin", {Verdict::Copy, ""}},
         {"toolarge.bin",
          {Verdict::CannotCopy, "it is larger than 65535 bytes",
           TRELM_ERROR_PC_FILESIZE_INVALID}}});
}

TEST(SyncPlan, ComparesSizeAndTimeStamp) {
    // One second of difference already gives "time". A one-byte difference gives "size", and both
    // together give "size and time". A file with no device copy is a plain Copy with no reason.
    const std::vector<SyncPlan::LocalFile> local = {
        Local("same.cfg", 100), Local("sized.cfg", 101), Local("timed.cfg", 100, kWhen + 1),
        Local("both.cfg", 99, kWhen - 3600), Local("new.cfg", 5)};
    const std::vector<SyncPlan::DeviceFile> device = {
        Device("same.cfg", 100), Device("sized.cfg", 100), Device("timed.cfg", 100),
        Device("both.cfg", 100)};
    ExpectVerdicts(SyncPlan::Compare(local, device, false),
                   {{"same.cfg", {Verdict::Unchanged, ""}},
                    {"sized.cfg", {Verdict::Replace, "size"}},
                    {"timed.cfg", {Verdict::Replace, "time"}},
                    {"both.cfg", {Verdict::Replace, "size and time"}},
                    {"new.cfg", {Verdict::Copy, ""}}});
}

TEST(SyncPlan, DeleteLeavesHiddenAndReadOnlyFiles) {
    // With --delete only attr 0 is deleted; the others are left, giving the reason "read-only",
    // "hidden" or "hidden, read-only". Without --delete all four are DeviceOnly whatever their
    // bits.
    const std::vector<SyncPlan::DeviceFile> device = {
        Device("extra.dat", 1, 0), Device("boot.cfg", 1, 1), Device("secret.key", 1, 2),
        Device("both.key", 1, 3)};
    ExpectVerdicts(SyncPlan::Compare({}, device, true),
                   {{"extra.dat", {Verdict::Delete, ""}},
                    {"boot.cfg", {Verdict::Leave, "read-only"}},
                    {"secret.key", {Verdict::Leave, "hidden"}},
                    {"both.key", {Verdict::Leave, "hidden, read-only"}}});
    ExpectVerdicts(SyncPlan::Compare({}, device, false), {{"extra.dat", {Verdict::DeviceOnly, ""}},
                                                          {"boot.cfg", {Verdict::DeviceOnly, ""}},
                                                          {"secret.key", {Verdict::DeviceOnly, ""}},
                                                          {"both.key", {Verdict::DeviceOnly, ""}}});
}

TEST(SyncPlan, TwoLocalNamesForOneDeviceNameSendTheFirstOnly) {
    // Both names lower to "a.cfg". The first in the local list is copied, and the second is
    // refused with the filename code and a reason that names the first.
    const std::vector<SyncPlan::LocalFile> local = {Local("A.CFG", 1), Local("a.cfg", 2)};
    ExpectVerdicts(SyncPlan::Compare(local, {}, false),
                   {{"A.CFG", {Verdict::Copy, ""}},
                    {"a.cfg",
                     {Verdict::CannotCopy, "its device name is also that of A.CFG",
                      TRELM_ERROR_PC_FILENAME_INVALID}}});
}

TEST(SyncPlan, StepsDeleteFirstThenGoByNameAndLeaveDeviceOnlyFilesAlone) {
    // Steps puts the deletes first and then the rest by name. Unchanged files and files left on
    // the device are still steps.
    const std::vector<SyncPlan::LocalFile> local = {Local("b.cfg", 1), Local("d.cfg", 2)};
    const std::vector<SyncPlan::DeviceFile> device = {Device("a.dat", 1), Device("c.dat", 1),
                                                      Device("d.cfg", 2), Device("e.key", 1, 2)};
    std::vector<std::string> order;
    const auto plan = SyncPlan::Compare(local, device, true);
    for (const SyncPlan::Entry* step : SyncPlan::Steps(plan)) {
        order.push_back(step->name + ":" + SyncPlan::VerdictName(step->verdict));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a.dat:delete", "c.dat:delete", "b.cfg:copy",
                                               "d.cfg:unchanged", "e.key:leave"}));

    const auto plain = SyncPlan::Compare(local, device, false);
    // Without --delete the device-only files drop out, leaving b.cfg and d.cfg.
    EXPECT_EQ(SyncPlan::Steps(plain).size(), 2u) << "files only on the device are not touched";
}

} // namespace
