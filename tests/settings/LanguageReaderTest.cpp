/*
 * Table-driven GoogleTest cases for LanguageReader. Each test writes bytes or special entries into
 * a fresh QTemporaryDir, loads them through a new reader and compares what GetText returns,
 * falling back to the key itself when nothing defines it. The first suite walks the
 * LanguageCases() rows by index. The second creates regular files at and over the size limit,
 * links, fifos, a device link and a folder. Further tests check that LoadFromFolder refuses names
 * that leave the folder, and that the missing-key diagnostic reaches stderr only when QUARN_DEBUG
 * is set and not empty.
 */
#include "LanguageReader.h"
#include "DebugLog.h"
#include "StderrCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A failing ASSERT here returns only from this helper, not from the calling test. Truncate makes
// the file hold exactly `bytes`, even if the path already existed.
void WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

using Lookups = std::vector<std::pair<std::string, std::string>>;

// One row: the bytes of a first file (nullopt: no file at all), optionally a
// second file loaded into the same reader (after a Clear when asked), the
// result of the last load, and lookups with the text GetText gives.
struct LanguageCase {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> second;
    // Read only when `second` is set; the test calls Clear only inside that branch.
    bool clearBetween;
    // Expected result of the last Load call, which is the second file's when there is one.
    bool loads;
    // Keys and texts are UTF-8 byte strings; keys go in through QString::fromUtf8 and results come
    // back through toStdString.
    Lookups lookups;
};

// The function-local static builds the table once, so the instantiation range and the name
// generator see the same rows at the same indices.
const std::vector<LanguageCase>& LanguageCases() {
    static const std::vector<LanguageCase> cases = {
        {"CommentsOnlyLoadAndDefineNothing",
         "// a comment\n//K=v\n",
         std::nullopt,
         false,
         true,
         {{"//K", "//K"}, {"K", "K"}}},
        {"ZeroBytesFailToLoad", "", std::nullopt, false, false, {{"K", "K"}}},
        {"MissingFileFailsToLoad", std::nullopt, std::nullopt, false, false, {{"K", "K"}}},
        {"SpacesAroundEqualsAreTrimmed",
         "MSG_CAPTION = Delete files\n",
         std::nullopt,
         false,
         true,
         {{"MSG_CAPTION", "Delete files"}, {"MSG_CAPTION ", "MSG_CAPTION "}}},
        {"TrailingSpacesOfTextAreKept",
         "K=  text  \n",
         std::nullopt,
         false,
         true,
         {{"K", "text  "}}},
        {"LeadingSpacesArePartOfTheKey",
         "  MSG_CAPTION=x\n",
         std::nullopt,
         false,
         true,
         {{"MSG_CAPTION", "MSG_CAPTION"}, {"  MSG_CAPTION", "x"}}},
        {"SecondEqualsEndsTheText", "K=a=b\n", std::nullopt, false, true, {{"K", "a"}}},
        {"EmptyTextAndLineWithoutEqualsGiveTheKey",
         "K=\nL  \n",
         std::nullopt,
         false,
         true,
         {{"K", "K"}, {"L", "L"}}},
        {"LineWithoutEqualsReplacesAnEarlierText", "K=old\n", "K\n", false, true, {{"K", "K"}}},
        {"SingleSlashIsAKeyDoubleSlashAComment",
         "/K=v\n//C=w\n",
         std::nullopt,
         false,
         true,
         {{"/K", "v"}, {"//C", "//C"}}},
        {"SecondLoadKeepsKeysOfTheFirst",
         "A=1\nB=2\n",
         "B=3\n",
         false,
         true,
         {{"A", "1"}, {"B", "3"}}},
        {"FailedSecondLoadKeepsTheTable", "A=1\n", "", false, false, {{"A", "1"}}},
        {"ClearEmptiesTheTable", "A=1\n", "B=2\n", true, true, {{"A", "A"}, {"B", "2"}}},
        {"KeysAreCaseSensitive",
         "MSG_CAPTION=x\n",
         std::nullopt,
         false,
         true,
         {{"msg_caption", "msg_caption"}, {"MSG_CAPTION", "x"}}},
        {"LastLineOfAKeyWins", "K=1\nK=2\n", std::nullopt, false, true, {{"K", "2"}}},
        {"CrOnlyLineEnds",
         "A=1\rB=2\r\rC=3",
         std::nullopt,
         false,
         true,
         {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"CrLfLineEnds", "A=1\r\n\r\nB=2\r\n", std::nullopt, false, true, {{"A", "1"}, {"B", "2"}}},
        {"Windows1252ShowsItsUmlauts",
         "K=M\xfcll \x80 \x84Gr\xfc\xdf\x65\x93\n",
         std::nullopt,
         false,
         true,
         {{"K", "M\xc3\xbcll \xe2\x82\xac \xe2\x80\x9eGr\xc3\xbc\xc3\x9f\x65\xe2\x80\x9c"}}},
        {"Utf8IsReadAsUtf8",
         "K=Gr\xc3\xb6\xc3\x9f\x65 \xe2\x82\xac\n",
         std::nullopt,
         false,
         true,
         {{"K", "Gr\xc3\xb6\xc3\x9f\x65 \xe2\x82\xac"}}},
        {"Utf8ByteOrderMarkIsNotPartOfTheFirstKey",
         "\xef\xbb\xbfK=v\n",
         std::nullopt,
         false,
         true,
         {{"K", "v"}}},
    };
    return cases;
}

// The parameter is a row index and not the row itself; the name lambda below reads the same row to
// name each test.
class LanguageReaderCases : public ::testing::TestWithParam<size_t> {};

TEST_P(LanguageReaderCases, BehavesAsTabled) {
    const LanguageCase& row = LanguageCases().at(GetParam());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString first = temp.path() + "/LANG_FIRST.txt";
    const QString second = temp.path() + "/LANG_SECOND.txt";
    if (row.first) {
        WriteFile(first, *row.first);
    }
    if (row.second) {
        WriteFile(second, *row.second);
    }

    LanguageReader reader;
    // The first load always runs, even with no file written. MissingFileFailsToLoad expects false
    // here, yet GetFileName still reports the path that was tried.
    bool loaded = reader.Load(first);
    EXPECT_EQ(reader.GetFileName(), first);
    if (row.second) {
        if (row.clearBetween) {
            reader.Clear();
        }
        // `loaded` is overwritten, so only the second result is checked. In
        // FailedSecondLoadKeepsTheTable the empty second file fails, and A still gives "1".
        loaded = reader.Load(second);
        EXPECT_EQ(reader.GetFileName(), second);
    }
    EXPECT_EQ(loaded, row.loads);
    for (const auto& [key, text] : row.lookups) {
        // `<< key` adds the key to the failure message, so a row with several lookups shows which
        // one failed.
        EXPECT_EQ(reader.GetText(QString::fromUtf8(key)).toStdString(), text) << "key " << key;
    }
}

// Range is half-open, giving one test per row, 0 to size()-1.
INSTANTIATE_TEST_SUITE_P(Settings, LanguageReaderCases,
                         ::testing::Range<size_t>(0, LanguageCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(LanguageCases().at(info.param).name);
                         });

// ---------------------------------------------------------------------------
// Only regular files up to the size limit are read, whatever the name leads
// to: a fifo would wait forever for a writer, a device would never end.

struct FileKindCase {
    const char* name;
    // Makes the entry at `path` in the folder `dir`.
    std::function<void(const QString& dir, const QString& path)> make;
    bool loads;
};

// Shared content of the file-kind cases; it defines K as "v", which the test checks after a
// successful load.
const std::string kLine = "K=v\n";

// Fills `size` bytes with 'x' and overwrites the start with kLine, so the file is exactly `size`
// bytes long and K is still defined. The trailing x's form one line without '='. If size were
// under kLine.size(), replace would grow the string to 4 bytes.
std::string FileOfSize(qint64 size) {
    std::string bytes(static_cast<std::size_t>(size), 'x');
    bytes.replace(0, kLine.size(), kLine);
    return bytes;
}

const FileKindCase kFileKinds[] = {
    {"FileAtTheLimit",
     [](const QString&, const QString& path) {
         WriteFile(path, FileOfSize(LanguageReader::kMaxFileSize));
     },
     true},
    {"FileOneByteOverTheLimit",
     [](const QString&, const QString& path) {
         WriteFile(path, FileOfSize(LanguageReader::kMaxFileSize + 1));
     },
     false},
    {"LinkToARegularFile",
     [](const QString& dir, const QString& path) {
         WriteFile(dir + "/real.txt", kLine);
         // A relative link target resolves against the link's own folder, so it points at
         // dir/real.txt.
         ASSERT_EQ(::symlink("real.txt", QFile::encodeName(path).constData()), 0);
     },
     true},
    {"Fifo",
     [](const QString&, const QString& path) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
     },
     false},
    {"LinkToAFifo",
     [](const QString& dir, const QString& path) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600), 0);
         // The link points at the fifo in the same folder, so the file kind is judged by what the
         // name leads to, not by the link itself.
         ASSERT_EQ(::symlink("pipe", QFile::encodeName(path).constData()), 0);
     },
     false},
    {"LinkToDevZero",
     [](const QString&, const QString& path) {
         // /dev/zero never ends, so this checks that the size limit or file kind stops the read
         // before it starts.
         ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
     },
     false},
    {"Folder",
     [](const QString&, const QString& path) {
         ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
     },
     false},
};

class LanguageReaderFileKinds : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(LanguageReaderFileKinds, OnlyRegularFilesWithinTheLimitAreRead) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.path() + "/LANG_X.txt";
    GetParam().make(temp.path(), path);
    LanguageReader reader;
    EXPECT_EQ(reader.Load(path), GetParam().loads);
    // When loading fails, GetText falls back to the key.
    EXPECT_EQ(reader.GetText("K"), GetParam().loads ? QString("v") : QString("K"));
}

INSTANTIATE_TEST_SUITE_P(Settings, LanguageReaderFileKinds, ::testing::ValuesIn(kFileKinds),
                         [](const ::testing::TestParamInfo<FileKindCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LanguageReaderFolder, NamesThatLeaveTheFolderAreRefused) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(QDir(temp.path()).mkpath("start/sub"));
    const QString folder = temp.path() + "/start/";
    WriteFile(folder + "LANG_A.txt", kLine);
    // Readable copies also exist in sub/ and in the parent folder, so each refusal comes from the
    // name, not from a missing file.
    WriteFile(folder + "sub/LANG_A.txt", kLine);
    WriteFile(temp.path() + "/LANG_A.txt", kLine);
    const struct {
        const char* name;
        bool loads;
    } rows[] = {{"LANG_A.txt", true},
                {"sub/LANG_A.txt", false},
                {"../LANG_A.txt", false},
                {"/etc/passwd", false},
                {"..", false},
                {".", false}};
    for (const auto& row : rows) {
        // A fresh reader per row keeps one row's table and file name out of the next.
        LanguageReader reader;
        EXPECT_EQ(reader.LoadFromFolder(folder, row.name), row.loads) << row.name;
        // The recorded name is plain concatenation even when refused; "/etc/passwd" gives
        // ".../start//etc/passwd" because the folder already ends in '/'.
        EXPECT_EQ(reader.GetFileName(), folder + row.name);
    }
}

// ---------------------------------------------------------------------------
// Diagnostic lines reach stderr only when QUARN_DEBUG is set and not empty.

struct DebugCase {
    const char* name;
    const char* quarnDebug; // nullptr: unset
    std::string expected;
};

class DebugLogEnvironment : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugLogEnvironment, MissingKeyDiagnostic) {
    // The value is copied into a std::string at once, because setenv may invalidate the pointer
    // getenv returned.
    const char* old = std::getenv("QUARN_DEBUG");
    const std::optional<std::string> saved =
        old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    if (GetParam().quarnDebug != nullptr) {
        setenv("QUARN_DEBUG", GetParam().quarnDebug, 1);
    } else {
        unsetenv("QUARN_DEBUG");
    }

    LanguageReader reader;
    // Capture begins after the reader is built, so only the lookup and the quarnDebug call below
    // can add output.
    StderrCapture capture;
    const QString text = reader.GetText("MSG_MISSING");
    // quarnDebug formats printf-style; in the Set case this yields "Using Comport->7\n".
    quarnDebug("Using Comport->%i\n", 7);
    const std::string diagnostics = capture.Finish();

    // The environment is restored before the checks, so later tests see the original QUARN_DEBUG.
    if (saved) {
        setenv("QUARN_DEBUG", saved->c_str(), 1);
    } else {
        unsetenv("QUARN_DEBUG");
    }
    // In all three cases the lookup falls back to the key; only the stderr text differs.
    EXPECT_EQ(text, "MSG_MISSING");
    EXPECT_EQ(diagnostics, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DebugLogEnvironment,
    ::testing::Values(DebugCase{"Unset", nullptr, ""}, DebugCase{"Empty", "", ""},
                      DebugCase{"Set", "1",
                                "Key ->MSG_MISSING Not found in messagefile...\n"
                                "Using Comport->7\n"}),
    [](const ::testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.name); });

} // namespace
