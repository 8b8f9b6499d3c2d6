// --trace: the library appends one decoded line per frame and acknowledgement
// word to the file named by TRELM_TRACE.
#include "CliEmulatorTest.h"

#include <chrono>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One parsed frame line of the trace file: direction ("tx" or "rx"), elapsed milliseconds, the hex
// bytes or "-", and the decoded text after the bar.
struct TraceLine {
    std::string direction;
    double elapsedMs = 0;
    std::string hex;
    std::string text;
};

// Formats bytes the way the trace shows them, as upper-case two-digit hex separated by single
// spaces, so emulator frames compare as strings. An empty vector gives "".
std::string HexOf(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        // High nibble first, then low nibble: a byte 0x0F becomes "0F".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

} // namespace

class CliTraceTest : public CliEmulatorTest {
protected:
    // The frame lines of the trace file; every line that is neither a comment
    // nor in the frame-line format fails the test.
    std::vector<TraceLine> ReadTrace() const {
        // Groups: 1 direction, 2 elapsed time with exactly three decimals, 3 one or more hex byte
        // pairs or a lone "-", 4 the decoded text after " | ".
        static const std::regex kLine(
            R"(^(tx|rx) \+(\d+\.\d{3})ms ((?:[0-9A-F]{2})(?: [0-9A-F]{2})*|-) \| (.+)$)");
        std::vector<TraceLine> lines;
        std::ifstream in(work.Path() / "trace.log");
        std::string text;
        int comments = 0;
        while (std::getline(in, text)) {
            // Lines starting with "# " are counted as headers instead of parsed.
            if (text.starts_with("# ")) {
                ++comments;
                continue;
            }
            std::smatch m;
            if (!std::regex_match(text, m, kLine)) {
                ADD_FAILURE() << "not a trace line: " << text;
                continue;
            }
            // The sub_match groups convert to std::string, and the elapsed text goes through
            // std::stod.
            lines.push_back({m[1], std::stod(m[2]), m[3], m[4]});
        }
        // Every caller runs the tool once before reading, so exactly one header is expected.
        EXPECT_EQ(comments, 1) << "one header line per process";
        return lines;
    }
};

TEST_F(CliTraceTest, ListingIsDecodedLineByLine) {
    PutDeviceFile("notes.txt", "hello");
    PutDeviceFile("boot.cfg", "x=1");

    const auto result = Run({"--port", Port(), "--trace", "trace.log", "ls"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = ReadTrace();

    struct Expected {
        const char* direction;
        const char* text;
    };
    const Expected expected[] = {
        {"tx", "WAKE_UP_DUT PcSwVersion=1"},
        {"rx", "ACK_WORD"},
        {"rx", "WAKE_UP_DUT reply info1=2 info2=1"},
        {"tx", "GET_NV_FILE_INFO_LIST"},
        {"rx", "ACK_WORD"},
        {"rx", "GET_NV_FILE_INFO_LIST reply status=0 (TRELM_DEVICE_ERROR_NO_ERROR) files=2 "
               "NumPackets=1"},
        {"tx", "GET_NV_FILE_INFO_LIST_DATA_PACKET PacketNo=0"},
        {"rx", "ACK_WORD"},
        {"rx", "GET_NV_FILE_INFO_LIST_DATA_PACKET reply PacketNo=0 count=96"},
        {"tx", "GET_NV_FILE_INFO_LIST_END"},
        {"rx", "ACK_WORD"},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter of the two
    // lists.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(lines[i].direction, expected[i].direction);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_GE(lines[i].elapsedMs, 0.0);
    }
    // The first request and the first acknowledgement are pinned byte for byte as well as by their
    // decoded text.
    EXPECT_EQ(lines[0].hex, "00 00 01 01 02 00");
    EXPECT_EQ(lines[1].hex, "00 0F");

    // The requests in the trace are byte for byte the ones the device received.
    std::vector<std::string> sent;
    // Only tx lines are requests. Their hex must equal, in order, what the emulator logged as
    // received.
    for (const TraceLine& line : lines) {
        if (line.direction == "tx") {
            sent.push_back(line.hex);
        }
    }
    std::vector<std::string> received;
    for (const auto& frame : device.requestLog()) {
        received.push_back(HexOf(frame));
    }
    EXPECT_EQ(sent, received);
}

namespace {

struct TraceCase {
    const char* name;
    std::vector<std::string> args;
    const char* fault;
    std::vector<const char*> decoded; // each must appear in a line, in this order
};

std::ostream& operator<<(std::ostream& out, const TraceCase& c) {
    return out << c.name;
}

} // namespace

class CliTraceTable : public CliTraceTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(CliTraceTable, DecodesWhatHappenedOnTheLine) {
    const TraceCase& c = GetParam();
    PutDeviceFile("notes.txt", "hello");
    // Cases without a fault run against a healthy device. A fault spec the emulator rejects fails
    // the case with its error text.
    if (c.fault != nullptr) {
        std::string error;
        ASSERT_TRUE(device.addFault(c.fault, &error)) << error;
    }
    std::vector<std::string> args = {"--port", Port(), "--trace", "trace.log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The exit status is ignored, since several cases make the command fail on purpose. Only the
    // trace is checked.
    Run(args);

    // Ordered subsequence match: each fragment must appear in a later line than the one before,
    // and a line can satisfy only one fragment.
    std::size_t next = 0;
    for (const TraceLine& line : ReadTrace()) {
        if (next < c.decoded.size() && line.text.find(c.decoded[next]) != std::string::npos) {
            ++next;
        }
    }
    EXPECT_EQ(next, c.decoded.size())
        << "missing in order: " << (next < c.decoded.size() ? c.decoded[next] : "");
}

// In DamagedReply, the first reply is decoded with a checksum note and followed by the request and
// reply again. In LateBytes, the extra bytes after the reply are reported as discarded.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliTraceTable,
    ::testing::Values(TraceCase{"DeviceStatus",
                                {"get", "nothere.txt"},
                                nullptr,
                                {"GET_NV_FILE_HANDLE Filename=\"nothere.txt\"",
                                 "GET_NV_FILE_HANDLE reply status=16 "
                                 "(TRELM_DEVICE_ERROR_NONE_EXISTING_FILENAME) FileHandle=0"}},
                      TraceCase{"Refusal",
                                {"exists", "notes.txt"},
                                "NV_FILE_EXIST=nak",
                                {"NV_FILE_EXIST FileName=\"notes.txt\"", "NAK_WORD"}},
                      TraceCase{
                          "DamagedReply",
                          {"exists", "notes.txt"},
                          "NV_FILE_EXIST@1=badsum",
                          {"NV_FILE_EXIST reply status=0 (TRELM_DEVICE_ERROR_NO_ERROR) exists=1 "
                           "[checksum",
                           "NV_FILE_EXIST FileName=\"notes.txt\"",
                           "NV_FILE_EXIST reply status=0 (TRELM_DEVICE_ERROR_NO_ERROR) exists=1"}},
                      TraceCase{"LateBytes",
                                {"exists", "notes.txt"},
                                "NV_FILE_EXIST=extra:3",
                                {"NV_FILE_EXIST reply", "discarded late input (3 bytes)"}},
                      TraceCase{"Copy",
                                {"get", "notes.txt", "./copy.txt"},
                                nullptr,
                                {"READ_NV_FILE Filehandle=", "NumBytes=5 NumPackets=1",
                                 "READ_NV_FILE_DATA_PACKET FileHandle=", "PacketNo=0 count=5",
                                 "READ_NV_FILE_TERMINATE_READ",
                                 "NV_FILE_GET_FILE_INFO_ALL_FILES "
                                 "Filename=\"notes.txt\"",
                                 "name=\"notes.txt\""}}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST_F(CliTraceTest, WithoutTheOptionNothingIsWritten) {
    const auto result = Run({"--port", Port(), "ls"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Without --trace or TRELM_TRACE, the run leaves nothing in the work folder.
    EXPECT_TRUE(WorkEntries().empty());
}

// A trace file in a folder that others may write: a link planted under its
// name never leads the trace into another file, a fifo is refused at once,
// whether the name comes by --trace or by TRELM_TRACE straight to the
// library, and an existing file keeps its owner and mode.
TEST_F(CliTraceTest, APlantedLinkOrFifoIsNeverWrittenThrough) {
    // The target lies outside the work folder. Its content is checked after every row to prove
    // nothing was written through the link.
    const std::filesystem::path secret = ports.Path() / "secret";
    std::ofstream(secret) << "root only\n";
    ::chmod(secret.c_str(), 0600);
    const std::filesystem::path link = work.Path() / "trace-link.log";
    std::filesystem::create_symlink(secret, link);
    const std::filesystem::path fifo = work.Path() / "trace-fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // A reader holds the fifo open, so that opening it to write would succeed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    struct Row {
        const char* label;
        std::filesystem::path file;
        bool byOption; // --trace, else TRELM_TRACE for the library itself
        int exitStatus;
        const char* says;
    };
    // By --trace, a link is refused with usage status 64. By TRELM_TRACE, the library skips the
    // trace and ls still succeeds.
    const Row rows[] = {
        {"link by --trace", link, true, 64, "is a symbolic link; refused"},
        {"link by TRELM_TRACE", link, false, 0, nullptr},
        {"fifo by TRELM_TRACE", fifo, false, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        cli::test::CliRunner runner;
        Prepare(runner);
        std::vector<std::string> args = {"--port", Port(), "ls"};
        if (row.byOption) {
            args.insert(args.begin(), {"--trace", row.file.string()});
        } else {
            runner.SetEnv("TRELM_TRACE", row.file.string());
        }
        // A blocked open or write on the fifo would hang the run, so each row must finish within
        // ten seconds.
        const auto start = std::chrono::steady_clock::now();
        const auto result = runner.Run(args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
        if (row.says != nullptr) {
            EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        }
        EXPECT_EQ(ReadFile(secret), "root only\n");
        char byte = 0;
        // With no writer, the non-blocking read gives 0 or −1, never a byte.
        EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the fifo";
    }
    ::close(reader);
    // The link itself is still a link, so it was neither replaced nor followed.
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // An existing trace file (another user's, when this runs as root) is
    // appended to and keeps its owner and mode.
    const std::filesystem::path kept = work.Path() / "trace.log";
    std::ofstream(kept) << "# earlier\n";
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    // When running as root, the file is handed to another uid to check that the tool does not take
    // it over. Otherwise it keeps the test's own uid.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(::chown(kept.c_str(), owner, static_cast<gid_t>(-1)), 0);
    const auto result = Run({"--port", Port(), "--trace", "trace.log", "ls"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    // The earlier content comes first, followed by this run's header line: the file was appended
    // to, not truncated.
    EXPECT_TRUE(ReadFile(kept).starts_with("# earlier\n# trelm protocol trace"));
}
