// Attacks on a copy from the device, each reproduced end to end: trelmctl
// against the emulator, a second local user (uid 65534 through setpriv when
// the tests run as root) who may write the destination folder, a full disk,
// a device that sends replies of the wrong length or names with control
// characters, and runs killed in the middle. Each row asserts the sound
// result: nothing written outside the folder asked for, no old content lost,
// the documented exit status, nothing left behind. (The desktop program's
// side of these attacks, language files, the link question, device names and
// the settings save, is tested with the program.)
#include "CliEmulatorTest.h"
#include "Missing.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kSecondUser = 65534;

// What a row works on.
struct Scene {
    fs::path work; // trelmctl's working folder
    fs::path dl;   // the destination folder, the second user's
    devsim::Device* device;
    // Runs trelmctl with these arguments and kills it (SIGKILL) while its
    // copy waits for a data packet.
    std::function<void(const std::vector<std::string>&)> killMidCopy;
    // A row that cannot be set up here (no root for a mount) says why.
    std::string skip;
    std::string mounted;
    // Leftovers made outside the test's folders (/dev/shm), removed at the end.
    std::vector<std::string> shared;
};

void Write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell command of the second user in the working folder: through setpriv
// as uid 65534 when this runs as root, as this user otherwise.
void AsSecondUser(const Scene& scene, const std::string& command) {
    const std::string prefix = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 "
                                                  "--clear-groups "
                                                : "";
    const std::string line =
        "cd '" + scene.work.string() + "' && " + prefix + "sh -c '" + command + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

void Device(const Scene& scene, const std::string& name, const std::string& content) {
    devsim::NvFile file;
    file.name = name;
    file.data.assign(content.begin(), content.end());
    std::string error;
    ASSERT_TRUE(scene.device->putFile(std::move(file), &error)) << error;
}

void Fault(const Scene& scene, const std::string& rule) {
    std::string error;
    ASSERT_TRUE(scene.device->addFault(rule, &error)) << error;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat Stat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

const std::string kOld = "the user's own file, as it was\n";
const std::string kSecret = "root only\n";

// A root-only file outside the destination folder.
void PutSecret(const Scene& scene) {
    Write(scene.work / "secret", kSecret);
    ::chmod((scene.work / "secret").c_str(), 0600);
}

void ExpectSecretKept(const Scene& scene) {
    EXPECT_EQ(Read(scene.work / "secret"), kSecret);
    EXPECT_EQ(Stat(scene.work / "secret").st_mode & 07777, 0600u);
}

// The host part of the names of leftovers, as the tool and the library
// write it, and another host's name of the same length.
std::string HostTag() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string tag(host);
    for (char& c : tag) {
        c = (c == '/' || c == '.') ? '_' : c;
    }
    return tag;
}

std::string SameLengthOtherHost() {
    std::string other = HostTag();
    other[0] = other[0] == 'x' ? 'y' : 'x';
    return other;
}

// The number of a process that has ended.
std::string EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return std::to_string(child);
}

// Twelve letters of a leftover's name, different for every call.
std::string Random12() {
    static unsigned counter = 0;
    std::string text = std::to_string(::getpid()) + "z" + std::to_string(++counter);
    text.resize(12, 'q');
    return text;
}

// A day ago, in seconds since the epoch: older than any run of the test.
std::string DayAgo() {
    return std::to_string(std::time(nullptr) - 86400);
}

// Makes a leftover: a file, or a folder holding `inside` ("name/" a
// folder), written a day ago.
void Leftover(const fs::path& path, const std::vector<std::string>& inside = {}) {
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    if (inside.empty()) {
        Write(path, "left over");
    } else {
        fs::create_directory(path);
        for (const std::string& name : inside) {
            if (name.ends_with("/")) {
                fs::create_directory(path / name);
            } else {
                Write(path / name, "left over");
            }
            fs::last_write_time(path / name, dayAgo);
        }
    }
    fs::last_write_time(path, dayAgo);
}

std::string Data(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
    }
    return data;
}

struct Attack {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::vector<std::string> args;
    // What the second user does while the copy waits for its second data
    // packet; nullptr for an attack prepared beforehand.
    std::function<void(Scene&)> during;
    int exitStatus;
    std::function<void(Scene&, const cli::test::CliResult&)> check;
};

// A hard-linked destination of 900 bytes, longer than the device's file of
// 300.
void LongerHardLinkedFile(Scene& s) {
    Device(s, "data.bin", Data(300));
    AsSecondUser(s, "yes old | head -c 900 > dl/data.bin && ln dl/data.bin dl/keep.bin");
}

void ExpectCutToTheNewLength(Scene& s, const cli::test::CliResult&) {
    for (const char* name : {"data.bin", "keep.bin"}) {
        EXPECT_EQ(Read(s.dl / name), Data(300)) << name;
        EXPECT_EQ(Stat(s.dl / name).st_size, 300) << name;
    }
}

const Attack kAttacks[] = {
    // A hard-linked destination is rewritten in place. The name is swapped
    // for a link to a root-only file while the copy runs: the rewrite goes
    // to the file that was opened, never through the link.
    {"HardLinkedNameSwappedForALinkDuringTheCopy",
     [](Scene& s) {
         Device(s, "data.bin", Data(450));
         Fault(s, "READ_NV_FILE_DATA_PACKET@2=delay:800");
         PutSecret(s);
         AsSecondUser(s, "printf old > dl/data.bin && ln dl/data.bin dl/keep.bin");
     },
     {"get", "--force", "data.bin", "dl/"},
     [](Scene& s) { AsSecondUser(s, "rm dl/data.bin && ln -s ../secret dl/data.bin"); },
     0,
     [](Scene& s, const cli::test::CliResult& r) {
         ExpectSecretKept(s);
         EXPECT_EQ(Read(s.dl / "keep.bin"), Data(450));
         EXPECT_TRUE(fs::is_symlink(s.dl / "data.bin"));
         EXPECT_EQ(Entries(s.dl), (std::vector<std::string>{"data.bin", "keep.bin"}));
         // The success line tells what was copied, not what the name leads to now.
         EXPECT_EQ(r.out, "data.bin: copied to dl/data.bin (450 bytes)\n");
     }},
    // The same swap of a file of one name: the copy replaces the link.
    {"NameSwappedForALinkDuringTheCopy",
     [](Scene& s) {
         Device(s, "data.bin", Data(450));
         Fault(s, "READ_NV_FILE_DATA_PACKET@2=delay:800");
         PutSecret(s);
         AsSecondUser(s, "printf old > dl/data.bin");
     },
     {"get", "--force", "data.bin", "dl/"},
     [](Scene& s) { AsSecondUser(s, "rm dl/data.bin && ln -s ../secret dl/data.bin"); },
     0,
     [](Scene& s, const cli::test::CliResult&) {
         ExpectSecretKept(s);
         EXPECT_FALSE(fs::is_symlink(s.dl / "data.bin"));
         EXPECT_EQ(Read(s.dl / "data.bin"), Data(450));
         EXPECT_EQ(Entries(s.dl), std::vector<std::string>{"data.bin"});
     }},
    // A hard-linked file longer than the device's is rewritten in place and
    // cut to the new length: both names hold exactly the new bytes. By the
    // library (get --force) and, for a copy checked first, by the tool.
    {"HardLinkedLongerFileIsCutToTheNewLength",
     LongerHardLinkedFile,
     {"get", "--force", "data.bin", "dl/"},
     nullptr,
     0,
     ExpectCutToTheNewLength},
    {"HardLinkedLongerFileIsCutToTheNewLengthAfterVerifying",
     LongerHardLinkedFile,
     {"get", "--force", "--verify", "data.bin", "dl/"},
     nullptr,
     0,
     ExpectCutToTheNewLength},
    // A planted link: --force replaces the link itself.
    {"PlantedLinkIsReplacedWithForce",
     [](Scene& s) {
         Device(s, "readme.txt", Data(120));
         PutSecret(s);
         AsSecondUser(s, "ln -s ../secret dl/readme.txt");
     },
     {"get", "--force", "readme.txt", "dl/"},
     nullptr,
     0,
     [](Scene& s, const cli::test::CliResult&) {
         ExpectSecretKept(s);
         EXPECT_FALSE(fs::is_symlink(s.dl / "readme.txt"));
         EXPECT_EQ(Read(s.dl / "readme.txt"), Data(120));
     }},
    {"PlantedLinkIsRefusedWithoutForce",
     [](Scene& s) {
         Device(s, "readme.txt", Data(120));
         PutSecret(s);
         AsSecondUser(s, "ln -s ../secret dl/readme.txt");
     },
     {"get", "readme.txt", "dl/"},
     nullptr,
     3,
     [](Scene& s, const cli::test::CliResult& r) {
         ExpectSecretKept(s);
         EXPECT_TRUE(fs::is_symlink(s.dl / "readme.txt"));
         EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
     }},
    // A per-port folder planted as a link to another folder.
    {"PlantedPortFolderLinkIsRefused",
     [](Scene& s) {
         Device(s, "readme.txt", Data(120));
         AsSecondUser(s, "mkdir dl/elsewhere && ln -s elsewhere dl/COM4");
     },
     {"--port", "all", "get", "--per-port-folders", "readme.txt", "dl"},
     nullptr,
     12,
     [](Scene& s, const cli::test::CliResult& r) {
         EXPECT_TRUE(fs::is_empty(s.dl / "elsewhere"));
         EXPECT_TRUE(fs::is_symlink(s.dl / "COM4"));
         EXPECT_NE(r.err.find("not a folder of its own"), std::string::npos) << r.err;
     }},
    // A full disk and a hard-linked destination: the old content stays
    // under both names (the disk is a small tmpfs, mounted as root).
    {"FullDiskKeepsAHardLinkedFile",
     [](Scene& s) {
         if (::geteuid() != 0) {
             s.skip = "a tmpfs can only be mounted by root";
             return;
         }
         fs::create_directory(s.work / "full");
         if (::mount("tmpfs", (s.work / "full").c_str(), "tmpfs", 0, "size=64k") != 0) {
             s.skip = "cannot mount a tmpfs here";
             return;
         }
         s.mounted = (s.work / "full").string();
         s.dl = s.work / "full";
         Write(s.dl / "data.bin", Data(30000));
         fs::create_hard_link(s.dl / "data.bin", s.dl / "keep.bin");
         // Fill the rest of the disk.
         std::ofstream filler(s.dl / "filler", std::ios::binary);
         const std::string block(4096, 'f');
         while (filler.write(block.data(), block.size()) && filler.flush()) {
         }
         Device(s, "data.bin", Data(40000).replace(0, 3, "NEW"));
     },
     {"get", "--force", "data.bin", "full/"},
     nullptr,
     14,
     [](Scene& s, const cli::test::CliResult&) {
         EXPECT_EQ(Read(s.dl / "data.bin"), Data(30000));
         EXPECT_EQ(Read(s.dl / "keep.bin"), Data(30000));
         EXPECT_EQ(Entries(s.dl), (std::vector<std::string>{"data.bin", "filler", "keep.bin"}));
     }},
    // Replies of the wrong length in valid frames: a 3-byte size reply
    // would read as size 0 and replace a good file by an empty one.
    {"ShortSizeReplyLeavesTheLocalFile",
     [](Scene& s) {
         Device(s, "good.txt", Data(250));
         Fault(s, "GET_NV_FILE_SIZE_EX=short:4");
         Write(s.work / "good.txt", Data(250));
     },
     {"get", "--force", "good.txt"},
     nullptr,
     8,
     [](Scene& s, const cli::test::CliResult& r) {
         EXPECT_EQ(Read(s.work / "good.txt"), Data(250));
         EXPECT_NE(r.err.find("TRELM_ERROR_UNEXPECTED_DATA"), std::string::npos) << r.err;
         EXPECT_EQ(s.device->requestCount(devsim::cmd::ReadNvFile), 0u);
     }},
    {"ShortHandleReplyLeavesTheLocalFile",
     [](Scene& s) {
         Device(s, "good.txt", Data(250));
         Fault(s, "GET_NV_FILE_HANDLE=short:2");
         Write(s.work / "good.txt", Data(250));
     },
     {"get", "--force", "good.txt"},
     nullptr,
     8,
     [](Scene& s, const cli::test::CliResult&) {
         EXPECT_EQ(Read(s.work / "good.txt"), Data(250));
     }},
    {"ShortExistenceReplyIsNoAnswer",
     [](Scene& s) {
         Device(s, "good.txt", Data(250));
         Fault(s, "NV_FILE_EXIST=short");
     },
     {"exists", "good.txt"},
     nullptr,
     8,
     [](Scene&, const cli::test::CliResult& r) { EXPECT_EQ(r.out, ""); }},
    // A verified --force keeps what a plain --force keeps.
    {"VerifiedForceKeepsModeOwnerAndHardLinks",
     [](Scene& s) {
         Device(s, "data.bin", Data(300));
         Write(s.dl / "data.bin", kOld);
         fs::create_hard_link(s.dl / "data.bin", s.dl / "keep.bin");
         ::chmod((s.dl / "data.bin").c_str(), 0640);
         if (::geteuid() == 0) {
             ASSERT_EQ(::chown((s.dl / "data.bin").c_str(), 4242, 4343), 0);
         }
     },
     {"get", "--force", "--verify", "data.bin", "dl/"},
     nullptr,
     0,
     [](Scene& s, const cli::test::CliResult&) {
         const struct stat after = Stat(s.dl / "data.bin");
         EXPECT_EQ(after.st_nlink, 2u);
         EXPECT_EQ(after.st_ino, Stat(s.dl / "keep.bin").st_ino);
         EXPECT_EQ(after.st_mode & 07777, 0640u);
         if (::geteuid() == 0) {
             EXPECT_EQ(after.st_uid, 4242u);
             EXPECT_EQ(after.st_gid, 4343u);
         }
         EXPECT_EQ(Read(s.dl / "keep.bin"), Data(300));
         EXPECT_EQ(Entries(s.dl), (std::vector<std::string>{"data.bin", "keep.bin"}));
     }},
    // Leftovers of killed runs of this user are removed; look-alikes that
    // are not, are kept: another host's (with a name as long as this one's),
    // another user's, and a folder of the user's own that holds more than a
    // run leaves there.
    {"LookAlikeLeftoversThatAreNotOursAreKept",
     [](Scene& s) {
         const std::string host = HostTag();
         const std::string other = SameLengthOtherHost();
         const std::string gone = EndedProcess();
         Device(s, "c.txt", Data(100));
         Leftover(s.dl / (".trelmctl-" + host + "-" + gone + "-aaaaaaaaaaaa"),
                  {"copy", ".trelm-" + host + "-" + gone + "-bbbbbbbbbbbb.part"});
         Leftover(s.dl / (".trelm-" + host + "-" + gone + "-cccccccccccc.part"));
         Leftover(s.dl / (".trelmctl-" + host + "-" + gone + "-dddddddddddd"),
                  {"notes.txt", "todo.txt"});
         Leftover(s.dl / (".trelmctl-" + host + "-" + gone + "-eeeeeeeeeeee"), {"photos/"});
         Leftover(s.dl / (".trelmctl-" + other + "-" + gone + "-ffffffffffff"), {"copy"});
         Leftover(s.dl / (".trelm-" + other + "-" + gone + "-gggggggggggg.part"));
         AsSecondUser(s, "mkdir dl/.trelmctl-" + host + "-" + gone +
                             "-hhhhhhhhhhhh && echo x > dl/.trelmctl-" + host + "-" + gone +
                             "-hhhhhhhhhhhh/copy && echo x > dl/.trelm-" + host + "-" + gone +
                             "-iiiiiiiiiiii.part && touch -d @" + DayAgo() + " dl/.trelmctl-" +
                             host + "-" + gone + "-hhhhhhhhhhhh dl/.trelm-" + host + "-" + gone +
                             "-iiiiiiiiiiii.part");
     },
     {"get", "c.txt", "dl/"},
     nullptr,
     0,
     [](Scene& s, const cli::test::CliResult&) {
         const std::vector<std::string> left = Entries(s.dl);
         const auto kept = [&left](const std::string& tail) {
             return std::any_of(left.begin(), left.end(),
                                [&tail](const std::string& name) { return name.ends_with(tail); });
         };
         EXPECT_FALSE(kept("-aaaaaaaaaaaa")) << "a killed run's staging folder goes";
         EXPECT_FALSE(kept("-cccccccccccc.part")) << "a killed run's temporary goes";
         EXPECT_TRUE(kept("-dddddddddddd")) << "the user's own files stay";
         EXPECT_TRUE(kept("-eeeeeeeeeeee")) << "a folder in it keeps it";
         EXPECT_TRUE(kept("-ffffffffffff")) << "another host's folder stays";
         EXPECT_TRUE(kept("-gggggggggggg.part")) << "another host's temporary stays";
         EXPECT_EQ(kept("-hhhhhhhhhhhh"), ::geteuid() == 0) << "another user's folder stays";
         EXPECT_EQ(kept("-iiiiiiiiiiii.part"), ::geteuid() == 0)
             << "another user's temporary stays";
         EXPECT_TRUE(fs::exists(s.dl / "c.txt"));
         for (const std::string& name : left) {
             if (name.ends_with("-dddddddddddd")) {
                 EXPECT_EQ(Read(s.dl / name / "notes.txt"), "left over");
             }
         }
     }},
    // The same in the shared folder of the read-back's scratch folders
    // (/dev/shm): another user's look-alikes there are kept.
    {"ScratchLeftoversOfAnotherUserAreKept",
     [](Scene& s) {
         const std::string host = HostTag();
         const std::string gone = EndedProcess();
         Write(s.work / "up.cfg", Data(100));
         const std::string mine =
             "/dev/shm/.trelmctl-verify-" + host + "-" + gone + "-" + Random12();
         Leftover(mine, {"copy"});
         const std::string theirs =
             "/dev/shm/.trelmctl-verify-" + host + "-" + gone + "-" + Random12();
         const std::string theirTemporary =
             "/dev/shm/.trelm-" + host + "-" + gone + "-" + Random12() + ".part";
         AsSecondUser(s, "mkdir " + theirs + " && echo x > " + theirs + "/copy && echo x > " +
                             theirTemporary + " && touch -d @" + DayAgo() + " " + theirs + " " +
                             theirTemporary);
         s.shared = {mine, theirs, theirTemporary};
     },
     {"put", "--verify", "up.cfg"},
     nullptr,
     0,
     [](Scene& s, const cli::test::CliResult&) {
         EXPECT_FALSE(fs::exists(s.shared[0])) << "a killed run's scratch folder goes";
         EXPECT_EQ(fs::exists(s.shared[1]), ::geteuid() == 0) << "another user's folder stays";
         EXPECT_EQ(fs::exists(s.shared[2]), ::geteuid() == 0) << "another user's temporary stays";
     }},
    // Device names that would act on the terminal: escaped, and every line
    // of a run on several devices starts with its own port.
    {"ControlBytesInDeviceNamesAreEscaped",
     [](Scene& s) {
         for (const char* name : {"\x1b]0;pwn\x07", "a\rCOM9: x", "tab\there"}) {
             devsim::NvFile file;
             file.name = name;
             std::string error;
             ASSERT_TRUE(s.device->plantFile(std::move(file), &error)) << error;
         }
     },
     {"--port", "all", "ls"},
     nullptr,
     0,
     [](Scene&, const cli::test::CliResult& r) {
         EXPECT_EQ(r.out.find_first_of("\r\x1b\x07\t"), std::string::npos) << r.out;
         std::vector<std::string> names;
         for (const std::string& line : r.OutLines()) {
             if (line.starts_with("ls:") || line == "COM4: a device answers") {
                 continue; // the run's own lines: the summary, the port found
             }
             ASSERT_TRUE(line.starts_with("COM4: ")) << line;
             names.push_back(line.substr(6));
         }
         EXPECT_EQ(names,
                   (std::vector<std::string>{"\\x1b]0;pwn\\a", "a\\rcom9: x", "tab\\there"}));
     }},
    // A device name with a control character is no local file name.
    {"NameWithAControlCharacterIsRefused",
     [](Scene&) {},
     {"get", "a\rb.txt", "dl/"},
     nullptr,
     3,
     [](Scene& s, const cli::test::CliResult& r) {
         EXPECT_TRUE(fs::is_empty(s.dl));
         EXPECT_TRUE(s.device->requestCounts().empty());
         EXPECT_NE(r.err.find("not a plain device file name"), std::string::npos) << r.err;
     }},
    // Runs killed in the middle of a copy leave a staging folder (without
    // --force) and the library's temporary (with --force); the next get
    // into the folder removes both, also without --force.
    {"LeftoversOfKilledRunsAreRemovedByTheNextGet",
     [](Scene& s) {
         for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
             Device(s, name, Data(450));
         }
         Fault(s, "READ_NV_FILE_DATA_PACKET=delay:400");
         s.killMidCopy({"get", "--force", "a.txt", "dl/"});
         std::vector<std::string> left = Entries(s.dl);
         ASSERT_EQ(left.size(), 1u);
         EXPECT_TRUE(left[0].starts_with(".trelm-") && left[0].ends_with(".part")) << left[0];
         // The next run, without --force, takes that temporary away and
         // leaves its own staging folder when it is killed too.
         s.killMidCopy({"get", "b.txt", "dl/"});
         left = Entries(s.dl);
         ASSERT_EQ(left.size(), 1u);
         EXPECT_TRUE(left[0].starts_with(".trelmctl-")) << left[0];
         s.device->clearFaults();
     },
     {"get", "c.txt", "dl/"},
     nullptr,
     0,
     [](Scene& s, const cli::test::CliResult&) {
         EXPECT_EQ(Entries(s.dl), std::vector<std::string>{"c.txt"});
     }},
};

void PrintTo(const Attack& attack, std::ostream* out) {
    *out << attack.name;
}

class CliHostile : public CliEmulatorTest, public ::testing::WithParamInterface<Attack> {
protected:
    void TearDown() override {
        for (const std::string& path : scene.shared) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        if (!scene.mounted.empty()) {
            ::umount2(scene.mounted.c_str(), MNT_DETACH);
        }
        CliEmulatorTest::TearDown();
    }

    void WaitForDataPackets(uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (device.requestCount(devsim::cmd::ReadNvFileDataPacket) < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copy did not start";
            std::this_thread::sleep_for(5ms);
        }
    }

    Scene scene;
};

TEST_P(CliHostile, IsReproducedAndHeld) {
    const Attack& attack = GetParam();
    scene.work = work.Path();
    scene.dl = work.Path() / "dl";
    scene.device = &device;
    fs::create_directory(scene.dl);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(scene.dl.c_str(), kSecondUser, kSecondUser), 0);
    }
    scene.killMidCopy = [this](const std::vector<std::string>& args) {
        cli::test::CliRunner runner;
        Prepare(runner);
        const uint64_t before = device.requestCount(devsim::cmd::ReadNvFileDataPacket);
        runner.Start(args);
        WaitForDataPackets(before + 1);
        runner.Signal(SIGKILL);
        EXPECT_EQ(runner.Finish().exitStatus, -1);
    };
    attack.prepare(scene);
    if (!scene.skip.empty() && ::geteuid() != 0) {
        GTEST_SKIP() << scene.skip;
    }
    if (!scene.skip.empty()) {
        // Root that cannot mount: a machine without what the suite needs.
        QUARN_SKIP_MISSING(scene.skip);
    }
    if (HasFatalFailure()) {
        return;
    }

    cli::test::CliResult result;
    if (attack.during) {
        cli::test::CliRunner runner;
        Prepare(runner);
        runner.Start(attack.args);
        WaitForDataPackets(2);
        attack.during(scene);
        result = runner.Finish();
    } else {
        result = Run(attack.args);
    }
    EXPECT_EQ(result.exitStatus, attack.exitStatus) << result.err;
    attack.check(scene, result);
}

INSTANTIATE_TEST_SUITE_P(Attacks, CliHostile, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
