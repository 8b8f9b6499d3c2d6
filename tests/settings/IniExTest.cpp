/*
 * Tests an IniEx settings store against a table of cases, then against saves that cannot finish.
 * Each table row writes its files into a fresh temporary folder and loads "settings.ini" when the
 * row has one. It then runs the row's steps on the store, compares the strings they return, and
 * compares every file left in the folder. A second group of fixtures makes the write fail, through
 * an immutable folder, a file size limit or a read-only file. Those tests expect the old file to
 * stay byte for byte as it was and one diagnostic line on stderr. Further tests check that
 * symbolic links and permission bits survive a save.
 */
#include "IniEx.h"
#include "Missing.h"
#include "StderrCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;
using Observations = std::vector<std::string>;

// A failed ASSERT here returns only from this helper, so the calling test goes on with whatever
// was written.
void WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

std::string ReadFile(const QString& path) {
    QFile file(path);
    // "<missing>" cannot equal any content a case expects, so an unreadable or absent file fails
    // the comparison visibly rather than reading as empty.
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll().toStdString();
}

// Every regular file directly in `dir` with its content.
Files ListFiles(const QString& dir) {
    Files files;
    // Hidden and System are included so that dot files and fifos or sockets also appear. A stray
    // temporary file left by a save then makes the `after` comparison fail.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        files[name.toStdString()] = ReadFile(dir + u'/' + name);
    }
    return files;
}

// Runs the probe program with the given argv[0] in `workingDir` and returns
// its output lines.
Observations RunProbe(const std::string& argv0, const QString& workingDir,
                      const std::string& name) {
    // The child's standard output goes into this pipe; the parent collects it as the probe's
    // observations.
    int fds[2];
    if (pipe(fds) != 0) {
        return {"pipe failed"};
    }
    const std::string dir = workingDir.toStdString();
    const pid_t child = fork();
    if (child == 0) {
        // The pipe's write end becomes fd 1 before both original ends are closed, so after exec
        // only stdout holds the write side.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) {
            // Exit codes 3 (chdir failed) and 4 (exec failed) tell the two setup failures apart in
            // the status line added below.
            _exit(3);
        }
        // argv[0] is whatever the caller passes; the program actually run is always
        // PROGRAM_PATH_PROBE. The probe therefore sees a made-up program path, and the file name
        // goes in argv[1].
        std::vector<char*> args = {const_cast<char*>(argv0.c_str()),
                                   const_cast<char*>(name.c_str()), nullptr};
        execv(PROGRAM_PATH_PROBE, args.data());
        _exit(4);
    }
    // The parent must close its copy of the write end, or read would never see end of file and the
    // loop below would block after the child exits.
    close(fds[1]);
    std::string output;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Observations lines;
    size_t start = 0;
    // Only text ended by a newline becomes a line. For output "a\nb", the result is {"a"}, and the
    // unterminated "b" is dropped.
    for (size_t end = output.find('\n'); end != std::string::npos;
         start = end + 1, end = output.find('\n', start)) {
        lines.push_back(output.substr(start, end - start));
    }
    // The raw waitpid status is appended, not the exit code, so an exit code of 3 shows as "probe
    // exit status 768".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        lines.push_back("probe exit status " + std::to_string(status));
    }
    return lines;
}

// ---------------------------------------------------------------------------
// One table of store cases. Each row lays out files in a fresh folder, loads
// "settings.ini" from it (when the row has one), runs its steps, and compares
// what the steps observed and every file in the folder afterwards. "<dir>"
// stands for the folder in observations.

struct IniCase {
    // Becomes the gtest name of the instance, so it may hold only letters, digits and underscores.
    const char* name;
    // File name to exact bytes, written before loading; only "settings.ini" is loaded by the test
    // body.
    Files before;
    // Passed as the fourth argument of Load, which the two letter case rows show to select
    // case-insensitive lookup.
    bool caseInsensitive;
    // Steps on the loaded store; `dir` is the folder. Returns observations.
    std::function<Observations(IniEx& store, const QString& dir)> steps;
    // The strings the steps must return, in order.
    Observations expected;
    // The complete folder content afterwards; any extra file, such as a backup or a leftover
    // temporary file, fails the row.
    Files after;
};

// Qt converts to UTF-8 here, so non-ASCII values are compared as UTF-8 bytes.
std::string Q(const QString& text) {
    return text.toStdString();
}

// The observation of a path, relative to the case's folder.
std::string P(const QString& path, const QString& dir) {
    std::string text = path.toStdString();
    const std::string prefix = dir.toStdString();
    // rfind with position 0 only matches at the start. For example, "/tmp/x/settings.ini.013"
    // under dir "/tmp/x" becomes "<dir>/settings.ini.013", and an empty path stays "".
    if (text.rfind(prefix, 0) == 0) {
        text = "<dir>" + text.substr(prefix.size());
    }
    return text;
}

const std::string kNone = "<none>";

std::string Read(const IniEx& store, const char* section, const char* key) {
    return Q(store.ReadValue(QString::fromUtf8(section), QString::fromUtf8(key),
                             QString::fromStdString(kNone)));
}

// A function-local static is built on first call, so the table exists when the instantiation below
// asks for its size and names during static initialization.
const std::vector<IniCase>& IniCases() {
    static const std::vector<IniCase> cases = {
        {"EmptyFileHasNoSectionsAndSavesOnlyAdditions",
         {{"settings.ini", ""}},
         true,
         [](IniEx& s, const QString&) {
             // Read before the write, so it observes the default; Save(false) then returns ""
             // because no backup is asked for.
             Observations o{Read(s, "A", "k")};
             s.WriteValue("A", "k", "v");
             o.push_back(Q(s.Save(false)));
             return o;
         },
         {kNone, ""},
         {{"settings.ini", "[A]\nk=v\n"}}},

        {"BlankLinesLoadAsEmptyStore",
         {{"settings.ini", "\n   \n\t\r\n\n"}},
         true,
         [](IniEx& s, const QString&) {
             QStringList keys;
             // An all-blank file must list no keys in the section before any header.
             s.ListKeys("", keys);
             s.WriteValue("A", "k", "v");
             s.Save(false);
             return Observations{std::to_string(keys.size())};
         },
         {"0"},
         {{"settings.ini", "[A]\nk=v\n"}}},

        {"HeaderWithoutKeysIsNotKept",
         {{"settings.ini", "[Sec]\n[Other]\nk=1\n"}},
         true,
         [](IniEx& s, const QString&) {
             QStringList secKeys;
             s.ListKeys("Sec", secKeys);
             // secKeys stays empty because a header with no keys under it is dropped, which the
             // expected file also shows.
             Observations o{Read(s, "Sec", "k"), Read(s, "Other", "k"),
                            std::to_string(secKeys.size())};
             s.WriteValue("Other", "n", "2");
             s.Save(false);
             return o;
         },
         {kNone, "1", "0"},
         {{"settings.ini", "[Other]\nk=1\nn=2\n"}}},

        {"TwoHeadersOfOneNameAreBothWrittenButOnlyTheFirstIsRead",
         {{"settings.ini", "[Sec]\na=1\n[Sec]\nb=2\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Only the first "[Sec]" is searched, so "b" reads as missing, and the write changes
             // "a" in place in the first block.
             Observations o{Read(s, "Sec", "a"), Read(s, "Sec", "b")};
             s.WriteValue("Sec", "a", "9");
             s.Save(false);
             return o;
         },
         {"1", kNone},
         {{"settings.ini", "[Sec]\na=9\n[Sec]\nb=2\n"}}},

        {"DuplicateKeysActOnTheLast",
         {{"settings.ini", "[S]\nk=1\nk=2\n"}},
         true,
         [](IniEx& s, const QString&) {
             // With k=1 and k=2, reads and writes go to the last line; the expected file keeps k=1
             // and changes the second line to k=3.
             Observations o{Read(s, "S", "k")};
             s.WriteValue("S", "k", "3");
             o.push_back(Read(s, "S", "k"));
             s.Save(false);
             return o;
         },
         {"2", "3"},
         {{"settings.ini", "[S]\nk=1\nk=3\n"}}},

        {"SemicolonCutsOnlyWhatIsRead",
         {{"settings.ini", "[S]\nk=a;b;c\nm=;x\nn=value ;note\n"}},
         true,
         [](IniEx& s, const QString&) {
             // The expected reads cut at the last semicolon. For example, "a;b;c" reads "a;b",
             // "value ;note" reads "value ", and ";x" reads "". The file keeps the full text.
             Observations o{Read(s, "S", "k"), Read(s, "S", "m"), Read(s, "S", "n")};
             s.WriteValue("S", "z", "1");
             s.Save(false);
             return o;
         },
         {"a;b", "", "value "},
         {{"settings.ini", "[S]\nk=a;b;c\nm=;x\nn=value ;note\nz=1\n"}}},

        {"LineWithoutEqualsIsKeyWithEmptyValue",
         {{"settings.ini", "[S]\nk\n;comment\n"}},
         true,
         [](IniEx& s, const QString&) {
             // ";comment" is not a comment here: it reads as a key with an empty value and is
             // written back as ";comment=".
             Observations o{Read(s, "S", "k"), Read(s, "S", ";comment")};
             s.WriteValue("S", "z", "1");
             s.Save(false);
             return o;
         },
         {"", ""},
         {{"settings.ini", "[S]\nk=\n;comment=\nz=1\n"}}},

        {"SpacesAroundEqualsBelongToKeyAndValue",
         {{"settings.ini", "[S]\nkey = value \t\n  lead=1\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Only trailing blanks of the value are dropped. From "key = value \t", the key is
             // "key " and the value is " value". From "  lead=1", the key keeps its two leading
             // spaces, so "lead" is missing.
             return Observations{Read(s, "S", "key"), Read(s, "S", "key "), Read(s, "S", "  lead"),
                                 Read(s, "S", "lead")};
         },
         {kNone, " value", "1", kNone},
         {{"settings.ini", "[S]\nkey = value \t\n  lead=1\n"}}},

        {"CaseInsensitiveLookupFindsOtherCase",
         {{"settings.ini", "[application]\nLANGUAGE=LANG_X.txt\n"}},
         true,
         [](IniEx& s, const QString&) { return Observations{Read(s, "APPLICATION", "language")}; },
         {"LANG_X.txt"},
         {{"settings.ini", "[application]\nLANGUAGE=LANG_X.txt\n"}}},

        {"CaseSensitiveLookupMissesOtherCase",
         {{"settings.ini", "[application]\nLANGUAGE=LANG_X.txt\n"}},
         false,
         [](IniEx& s, const QString&) {
             // With lookup sensitive to letter case, only the exact spelling of section and key
             // finds the value.
             return Observations{Read(s, "APPLICATION", "language"),
                                 Read(s, "application", "LANGUAGE")};
         },
         {kNone, "LANG_X.txt"},
         {{"settings.ini", "[application]\nLANGUAGE=LANG_X.txt\n"}}},

        {"ChangeOfLetterCaseAloneDoesNotWrite",
         {{"settings.ini", "[S]\r\nk=abc\r\n"}},
         true,
         [](IniEx& s, const QString&) {
             // The read shows the new "ABC", yet Save(true) returns no backup and the CRLF file is
             // unchanged: a change of letter case alone does not count as a change.
             s.WriteValue("s", "K", "ABC");
             return Observations{Read(s, "S", "k"), Q(s.Save(true))};
         },
         {"ABC", ""},
         {{"settings.ini", "[S]\r\nk=abc\r\n"}}},

        {"UnchangedStoreSavesNothingAndMakesNoBackup",
         {{"settings.ini", "[S]\r\nk=v \r\n\n[Empty]\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Without changes, neither save writes; Save(true) creates no backup and returns "",
             // so the odd spacing and CRLF endings survive.
             return Observations{Q(s.Save(true)), Q(s.Save(false))};
         },
         {"", ""},
         {{"settings.ini", "[S]\r\nk=v \r\n\n[Empty]\n"}}},

        {"CrLfIsReadAndLfIsWritten",
         {{"settings.ini", "[S]\r\nk=v\r\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Adding one key rewrites every line ending, so the CRLF lines come back with LF
             // only.
             Observations o{Read(s, "S", "k")};
             s.WriteValue("S", "m", "w");
             s.Save(false);
             return o;
         },
         {"v"},
         {{"settings.ini", "[S]\nk=v\nm=w\n"}}},

        // Character sets: each line is UTF-8 when it is valid UTF-8 and
        // Windows-1252 otherwise; a line is written back in the bytes it was
        // read in unless it changed, and a changed or new line is UTF-8.
        {"Windows1252LineIsReadAndKeptAsItWas",
         {{"settings.ini", "[APPLICATION]\nLOCAL_PATH=/srv/M\xfcll\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Byte 0xfc is not valid UTF-8, so the line reads as Windows-1252 ("ü", UTF-8 c3 bc),
             // but the unchanged line is written back as the single byte 0xfc.
             Observations o{Read(s, "APPLICATION", "LOCAL_PATH")};
             s.WriteValue("APPLICATION", "STATUS", "1");
             s.Save(false);
             return o;
         },
         {"/srv/M\xc3\xbcll"},
         {{"settings.ini", "[APPLICATION]\nLOCAL_PATH=/srv/M\xfcll\nSTATUS=1\n"}}},

        {"OneStrayByteLeavesTheUtf8LinesAlone",
         {{"settings.ini", "[S]\nutf=M\xc3\xbcll\nstray=M\xfcll\n"}},
         true,
         [](IniEx& s, const QString&) {
             // The choice is made per line: the stray byte in one line does not turn the valid
             // UTF-8 line into Windows-1252.
             Observations o{Read(s, "S", "utf"), Read(s, "S", "stray")};
             s.WriteValue("S", "added", "\xc3\xa9");
             s.Save(false);
             return o;
         },
         {"M\xc3\xbcll", "M\xc3\xbcll"},
         {{"settings.ini", "[S]\nutf=M\xc3\xbcll\nstray=M\xfcll\nadded=\xc3\xa9\n"}}},

        {"ChangedLineIsWrittenAsUtf8AndTheOthersKeepTheirBytes",
         {{"settings.ini", "[M\xfcll]\nold=\xe9t\xe9\nkept=\xe9t\xe9\n"}},
         true,
         [](IniEx& s, const QString&) {
             Observations o{Read(s, "M\xc3\xbcll", "kept")};
             // The literal is split because 'e' is a hex digit and "\x9fe" would be read as one
             // escape.
             s.WriteValue("M\xc3\xbcll", "old",
                          "Stra\xc3\x9f"
                          "e");
             s.Save(false);
             return o;
         },
         {"\xc3\xa9t\xc3\xa9"},
         {{"settings.ini", "[M\xfcll]\nold=Stra\xc3\x9f"
                           "e\nkept=\xe9t\xe9\n"}}},

        {"ValueChangedOnlyInLetterCaseIsWrittenAsUtf8",
         {{"settings.ini", "[S]\nk=\xe9\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Only the case of é changes, which alone would not write; adding "z" makes the store
             // save, and the changed line is then written as UTF-8.
             s.WriteValue("S", "k", "\xc3\x89");
             s.WriteValue("S", "z", "1");
             s.Save(false);
             return Observations{Read(s, "S", "k")};
         },
         {"\xc3\x89"},
         {{"settings.ini", "[S]\nk=\xc3\x89\nz=1\n"}}},

        {"SequenceCutOffAtTheLineEndIsWindows1252",
         {{"settings.ini", "[S]\na=x\xc3\nb=\xc3\xa9\n"}},
         true,
         [](IniEx& s, const QString&) {
             // "x\xc3" ends before its UTF-8 sequence is complete, so the line is Windows-1252,
             // and 0xc3 ("Ã") reads as c3 83.
             Observations o{Read(s, "S", "a"), Read(s, "S", "b")};
             s.WriteValue("S", "c", "1");
             s.Save(false);
             return o;
         },
         {"x\xc3\x83", "\xc3\xa9"},
         {{"settings.ini", "[S]\na=x\xc3\nb=\xc3\xa9\nc=1\n"}}},

        {"Windows1252LineWithoutEqualsGetsOne",
         {{"settings.ini", "[S]\nk\xfc \r\n"}},
         true,
         [](IniEx& s, const QString&) {
             // The line "k\xfc \r" is written back as "k\xfc=": it keeps its Windows-1252 byte,
             // gains "=", and loses the trailing blank and CR.
             s.WriteValue("S", "z", "1");
             s.Save(false);
             return Observations{Read(s, "S", "k\xc3\xbc")};
         },
         {""},
         {{"settings.ini", "[S]\nk\xfc=\nz=1\n"}}},

        {"ByteOrderMarkIsKept",
         {{"settings.ini", "\xef\xbb\xbf[S]\nk=v\n"}},
         true,
         [](IniEx& s, const QString&) {
             // The byte order mark before the first header survives a rewrite.
             Observations o{Read(s, "S", "k")};
             s.WriteValue("S", "k", "w");
             s.Save(false);
             return o;
         },
         {"v"},
         {{"settings.ini", "\xef\xbb\xbf[S]\nk=w\n"}}},

        {"KeysBeforeTheFirstHeaderStayInFront",
         {{"settings.ini", "a=1\nb\n[S]\nk=v\n"}},
         true,
         [](IniEx& s, const QString&) {
             // An empty section name reaches the keys before the first header; "b" there is
             // written back as "b=".
             Observations o{Read(s, "", "a"), Read(s, "S", "a")};
             s.WriteValue("S", "k", "w");
             s.Save(false);
             return o;
         },
         {"1", kNone},
         {{"settings.ini", "a=1\nb=\n[S]\nk=w\n"}}},

        {"EmptyKeyAndEmptySectionNameSurviveASave",
         {{"settings.ini", "[A]\nx=1\n[]\n=abc\n"}},
         true,
         [](IniEx& s, const QString&) {
             // Per the expected reads, an empty section and an empty key find "=abc" under "[]",
             // and both lines survive the save.
             Observations o{Read(s, "", "")};
             s.WriteValue("A", "x", "2");
             s.Save(false);
             return o;
         },
         {"abc"},
         {{"settings.ini", "[A]\nx=2\n[]\n=abc\n"}}},

        {"RemoveValueAndListKeys",
         {{"settings.ini", "[S]\na=1\nb=2\na=3\n"}},
         true,
         [](IniEx& s, const QString&) {
             Observations o;
             // Removal follows the letter case rule of lookup: "A" removes the last "a" (a=3), as
             // the expected file shows. An absent key or section returns false.
             o.push_back(s.RemoveValue("S", "A") ? "removed" : "kept");
             o.push_back(s.RemoveValue("S", "zz") ? "removed" : "kept");
             o.push_back(s.RemoveValue("T", "a") ? "removed" : "kept");
             // ListKeys appends rather than replaces, so "first" stays. The duplicate "a" is
             // listed once, and a missing section adds nothing.
             QStringList keys{"first"};
             s.ListKeys("s", keys);
             s.ListKeys("missing", keys);
             o.push_back(Q(keys.join(u',')));
             s.Save(false);
             return o;
         },
         {"removed", "kept", "kept", "first,a,b"},
         {{"settings.ini", "[S]\na=1\nb=2\n"}}},

        {"BackupTakesNextNumberAndIsReusedByTheSameObject",
         {{"settings.ini", "[S]\nk=1\n"},
          {"settings.ini.007", "seven"},
          {"settings.ini.012", "twelve"}},
         true,
         [](IniEx& s, const QString& dir) {
             s.WriteValue("S", "k", "2");
             // The backup takes one above the highest existing number: with .007 and .012 present,
             // the result is .013, padded to three digits.
             Observations o{P(s.Save(true), dir)};
             s.WriteValue("S", "k", "3");
             o.push_back(P(s.Save(true), dir));
             // Save does not reset the change mark, so a plain save writes
             // again and still names the backup.
             o.push_back(P(s.Save(false), dir));
             return o;
         },
         {"<dir>/settings.ini.013", "<dir>/settings.ini.013", "<dir>/settings.ini.013"},
         // The backup holds the file as it was before the object's first
         // save, not what an earlier save of the same object wrote.
         {{"settings.ini", "[S]\nk=3\n"},
          {"settings.ini.007", "seven"},
          {"settings.ini.012", "twelve"},
          {"settings.ini.013", "[S]\nk=1\n"}}},

        {"BackupAfterAPlainSaveHoldsTheFileBeforeIt",
         {{"settings.ini", "[S]\nk=1\n"}},
         true,
         [](IniEx& s, const QString& dir) {
             // A plain save returns "" and makes no backup. The later backup still holds k=1, the
             // content as loaded, not what the plain save wrote.
             s.WriteValue("S", "k", "2");
             Observations o{P(s.Save(false), dir)};
             s.WriteValue("S", "k", "3");
             o.push_back(P(s.Save(true), dir));
             return o;
         },
         {"", "<dir>/settings.ini.001"},
         {{"settings.ini", "[S]\nk=3\n"}, {"settings.ini.001", "[S]\nk=1\n"}}},

        {"BackupAfter999Is1000AndLaterRunsReuseIt",
         {{"settings.ini", "[S]\nk=1\n"}, {"settings.ini.999", "old"}},
         true,
         [](IniEx& s, const QString& dir) {
             s.WriteValue("S", "k", "2");
             // After .999 the number grows to four digits, .1000. The second object's backup then
             // overwrites .1000 with k=2, the content its load saw, while .999 stays "old".
             Observations o{P(s.Save(true), dir)};
             IniEx nextRun(4);
             nextRun.Load(dir + "/settings.ini", false, false, true, false);
             nextRun.WriteValue("S", "k", "3");
             o.push_back(P(nextRun.Save(true), dir));
             return o;
         },
         {"<dir>/settings.ini.1000", "<dir>/settings.ini.1000"},
         {{"settings.ini", "[S]\nk=3\n"},
          {"settings.ini.999", "old"},
          {"settings.ini.1000", "[S]\nk=2\n"}}},

        {"DestructionSavesWithBackupWhenAutoSaveIsSet",
         {{"lib.ini", "[F]\nA.TXT=22\n"}},
         true,
         [](IniEx&, const QString& dir) {
             {
                 // Loaded with all four flags set, this object saves with a backup when destroyed
                 // at the block's end: lib.ini becomes 21 and lib.ini.001 keeps 22.
                 IniEx library(4);
                 library.Load(dir + "/lib.ini", true, true, true, true);
                 library.WriteValue("F", "A.TXT", "21");
             }
             {
                 // Loaded like the fixture's store, this object is destroyed without saving, so
                 // its value 11 never reaches the file.
                 IniEx quiet(4);
                 quiet.Load(dir + "/lib.ini", false, false, true, false);
                 quiet.WriteValue("F", "A.TXT", "11");
             }
             return Observations{};
         },
         {},
         {{"lib.ini", "[F]\nA.TXT=21\n"}, {"lib.ini.001", "[F]\nA.TXT=22\n"}}},

        {"SecondLoadSavesTheFirstFile",
         {{"settings.ini", "[S]\nk=1\n"}, {"other.ini", "[O]\nm=2\n"}},
         true,
         [](IniEx& s, const QString& dir) {
             s.WriteValue("S", "k", "changed");
             // Loading another file writes the first file's unsaved change to disk first;
             // afterwards the store holds only the second file's content.
             Observations o{s.Load(dir + "/other.ini", false, false, true, false) ? "loaded"
                                                                                  : "failed"};
             o.push_back(Read(s, "S", "k"));
             o.push_back(Read(s, "O", "m"));
             o.push_back(P(s.GetFileName(), dir));
             return o;
         },
         {"loaded", kNone, "2", "<dir>/other.ini"},
         {{"settings.ini", "[S]\nk=changed\n"}, {"other.ini", "[O]\nm=2\n"}}},

        {"MissingFileFailsUnlessCreated",
         {},
         true,
         [](IniEx& s, const QString& dir) {
             Observations o;
             // Without the third argument set, a missing file fails and leaves no file name. With
             // it set, Load creates an empty new.ini and succeeds.
             o.push_back(s.Load(dir + "/new.ini", false, false, true, false) ? "loaded" : "failed");
             o.push_back(s.IsLoaded() ? "is loaded" : "not loaded");
             o.push_back(Q(s.GetFileName()));
             o.push_back(s.Load(dir + "/new.ini", false, true, true, false) ? "loaded" : "failed");
             o.push_back(s.IsLoaded() ? "is loaded" : "not loaded");
             return o;
         },
         {"failed", "not loaded", "", "loaded", "is loaded"},
         {{"new.ini", ""}}},

        {"ClearEmptiesTheStoreAndDeleteStoreFileRemovesTheFile",
         {{"settings.ini", "[S]\nk=1\n"}},
         true,
         [](IniEx& s, const QString& dir) {
             Observations o;
             // The first delete removes the file and unloads the store; the second finds nothing
             // loaded and returns false.
             o.push_back(s.DeleteStoreFile() ? "deleted" : "kept");
             o.push_back(s.IsLoaded() ? "is loaded" : "not loaded");
             o.push_back(Read(s, "S", "k"));
             o.push_back(s.DeleteStoreFile() ? "deleted" : "kept");
             s.Load(dir + "/settings.ini", false, true, true, false);
             s.WriteValue("S", "k", "2");
             // Clear drops the unsaved k=2 and the file name, so the recreated settings.ini stays
             // empty.
             s.Clear();
             o.push_back(s.IsLoaded() ? "is loaded" : "not loaded");
             o.push_back(Q(s.GetFileName()));
             o.push_back(Read(s, "S", "k"));
             return o;
         },
         {"deleted", "not loaded", kNone, "kept", "not loaded", "", kNone},
         {{"settings.ini", ""}}},

        {"LoadBesideProgramStartedAsBareName",
         {{"probe.ini", "[S]\nk=here\n"}},
         true,
         [](IniEx&, const QString& dir) {
             // Per the expected lines, the probe prints whether it loaded, the file's path and the
             // value of k. Started as a bare name, it finds probe.ini in the working folder.
             Observations o = RunProbe("quarnui", dir, "probe.ini");
             for (std::string& line : o) {
                 line = P(QString::fromStdString(line), dir);
             }
             return o;
         },
         {"loaded", "<dir>/probe.ini", "here"},
         {{"probe.ini", "[S]\nk=here\n"}}},

        {"LoadBesideProgramStartedWithFolder",
         {{"probe.ini", "[S]\nk=cwd\n"}},
         true,
         [](IniEx&, const QString& dir) {
             QDir(dir).mkdir("bin");
             WriteFile(dir + "/bin/probe.ini", "[S]\nk=bin\n");
             // With a folder in argv[0], the file beside that folder's program path wins over the
             // one in the working folder, even though bin/quarnui does not exist.
             Observations o = RunProbe(Q(dir) + "/bin/quarnui", dir, "probe.ini");
             for (std::string& line : o) {
                 line = P(QString::fromStdString(line), dir);
             }
             return o;
         },
         {"loaded", "<dir>/bin/probe.ini", "bin"},
         {{"probe.ini", "[S]\nk=cwd\n"}}},
    };
    return cases;
}

class IniExCases : public ::testing::TestWithParam<size_t> {};

TEST_P(IniExCases, BehavesAsTabled) {
    const IniCase& row = IniCases().at(GetParam());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A canonical path gives every path one spelling, so the prefix P strips matches the paths the
    // store reports even when the temporary location is reached through a symbolic link.
    const QString dir = QFileInfo(temp.path()).canonicalFilePath();
    for (const auto& [name, content] : row.before) {
        WriteFile(dir + u'/' + QString::fromStdString(name), content);
    }
    Observations observed;
    {
        IniEx store(4);
        // Rows without settings.ini hand their steps a store that is not loaded.
        if (row.before.count("settings.ini") != 0) {
            ASSERT_TRUE(
                store.Load(dir + "/settings.ini", false, false, row.caseInsensitive, false));
        }
        // The store lives in an inner block so it is destroyed, and any save on destruction
        // happens, before the folder is listed.
        observed = row.steps(store, dir);
    }
    EXPECT_EQ(observed, row.expected);
    EXPECT_EQ(ListFiles(dir), row.after);
}

// The range's size and the test names are read from the table at registration, before any test
// runs.
INSTANTIATE_TEST_SUITE_P(Settings, IniExCases, ::testing::Range<size_t>(0, IniCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(IniCases().at(info.param).name);
                         });

// ---------------------------------------------------------------------------
// Saving never leaves a truncated or half-written file.

class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name(name) {
        // getenv's pointer may not stay valid after setenv, so the old value is copied into a
        // string first.
        const char* old = std::getenv(name);
        hadOld = old != nullptr;
        if (hadOld) {
            oldValue = old;
        }
        setenv(name, value, 1);
    }
    ~EnvironmentValue() {
        if (hadOld) {
            setenv(name, oldValue.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    // Only the pointer is kept; the name it points to must outlive this object, as string literals
    // do.
    const char* name;
    bool hadOld = false;
    std::string oldValue;
};

// Makes a folder immutable (no entry can be created, renamed or removed in
// it, not even by root) for the lifetime of the object.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& path) {
        // The original flags are read first so that the destructor restores exactly them.
        fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            // errno is kept so the skip message can say why the flag could not be set.
            error = errno;
            return;
        }
        int immutable = flags | FS_IMMUTABLE_FL;
        if (ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
            error = errno;
            return;
        }
        active = true;
    }
    ~ImmutableFolder() {
        if (active) {
            // The flags are restored only when the set succeeded; otherwise the destructor just
            // closes the descriptor.
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    bool IsActive() const { return active; }
    int Error() const { return error; }

private:
    int fd = -1;
    int flags = 0;
    int error = 0;
    bool active = false;
};

// Limits the size of any file this process writes, as a full disk would;
// applies to root as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ would otherwise end the process when a write passes the limit. With it ignored,
        // the write returns short or fails instead.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        // Only the soft limit is lowered, so the destructor can raise it again without privilege.
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool IsActive() const { return active; }

private:
    rlimit old{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

const std::string kOldContent = "[APPLICATION]\nSTATUS=1\nLOCAL_PATH=/srv/files\n";
// The exact stderr text the save must print when it cannot write and QUARN_DEBUG is set.
const std::string kDiagnostic = "ERROR!!!!: The file could not open for writing\n";

class SettingsIniExSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The path is made canonical for the same reason as in the table test.
        dir = QFileInfo(temp.path()).canonicalFilePath();
        path = dir + "/settings.ini";
        WriteFile(path, kOldContent);
    }

    QTemporaryDir temp;
    QString dir;
    QString path;
};

TEST_F(SettingsIniExSave, FolderThatCannotTakeTheNewFileLeavesTheOldFileUntouched) {
    IniEx store(4);
    ASSERT_TRUE(store.Load(path, false, false, true, false));
    store.WriteValue("APPLICATION", "STATUS", "0");

    // The folder is made immutable only after Load and the change, so the store holds unsaved data
    // when the save is tried.
    ImmutableFolder immutable(dir);
    if (!immutable.IsActive() && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may mark a folder immutable";
    }
    if (!immutable.IsActive()) {
        QUARN_SKIP_MISSING("this file system cannot mark a folder immutable, errno "
                           << immutable.Error());
    }
    // The folder really refuses new files, also to root.
    const int probe = open((dir + "/probe").toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_LT(probe, 0) << "the immutable folder accepted a new file";

    EnvironmentValue debug("QUARN_DEBUG", "1");
    StderrCapture capture;
    // The save must return "" and print the diagnostic once. The listing below also shows that no
    // temporary file was left behind.
    const QString result = store.Save(false);
    const std::string diagnostics = capture.Finish();

    EXPECT_EQ(result, QString());
    EXPECT_EQ(ReadFile(path), kOldContent);
    EXPECT_EQ(ListFiles(dir), (Files{{"settings.ini", kOldContent}}));
    EXPECT_EQ(diagnostics, kDiagnostic);
}

TEST_F(SettingsIniExSave, WriteThatFailsPartWayLeavesTheOldFileUntouched) {
    IniEx store(4);
    ASSERT_TRUE(store.Load(path, false, false, true, false));
    // Far more than the limit below, so the write of the new file fails
    // after part of it has reached the disk.
    for (int i = 0; i < 400; ++i) {
        // 400 lines such as "FILE123.BIN=22\n", about 15 bytes each, make roughly 6000 bytes, well
        // past the 1024-byte limit.
        store.WriteValue("FILES", QStringLiteral("FILE%1.BIN").arg(i), "22");
    }
    EnvironmentValue debug("QUARN_DEBUG", "1");
    QString result;
    std::string diagnostics;
    {
        // The limit lives in this block so it is lifted before the second save below.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.IsActive());
        // The limit really stops a write, also for root.
        const QByteArray checkPath = (dir + "/check").toLocal8Bit();
        const int check = open(checkPath.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(check, 0);
        const std::string block(4096, 'x');
        // Against a 1024-byte limit, a 4096-byte write must come back short or fail, which
        // confirms the limit applies to this process.
        EXPECT_LT(write(check, block.data(), block.size()), 4096);
        close(check);
        unlink(checkPath.constData());

        StderrCapture capture;
        result = store.Save(false);
        diagnostics = capture.Finish();
    }
    EXPECT_EQ(result, QString());
    EXPECT_EQ(ListFiles(dir), (Files{{"settings.ini", kOldContent}}));
    EXPECT_EQ(diagnostics, kDiagnostic);

    // With room again the same store saves everything.
    store.Save(false);
    IniEx reread(4);
    ASSERT_TRUE(reread.Load(path, false, false, true, false));
    EXPECT_EQ(reread.ReadValue("FILES", "FILE399.BIN", "<none>"), "22");
    EXPECT_EQ(reread.ReadValue("APPLICATION", "LOCAL_PATH", "<none>"), "/srv/files");
}

TEST_F(SettingsIniExSave, ReadOnlyFileIsNeitherLoadedNorOverwritten) {
    IniEx store(4);
    ASSERT_TRUE(store.Load(path, false, false, true, false));
    store.WriteValue("APPLICATION", "STATUS", "0");
    // Mode 0440 leaves the owner unable to write the file.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));

    EnvironmentValue debug("QUARN_DEBUG", "1");
    StderrCapture capture;
    const QString result = store.Save(false);
    const std::string diagnostics = capture.Finish();
    EXPECT_EQ(result, QString());
    EXPECT_EQ(ReadFile(path), kOldContent);
    EXPECT_EQ(diagnostics, kDiagnostic);

    IniEx other(4);
    // A fresh store also refuses to load this read-only file.
    EXPECT_FALSE(other.Load(path, false, false, true, false));
    EXPECT_FALSE(other.IsLoaded());
}

TEST_F(SettingsIniExSave, SymlinkedFileStaysALinkAndItsTargetGetsTheContent) {
    ASSERT_TRUE(QDir(dir).mkdir("real"));
    const QString target = dir + "/real/quarnloader.ini";
    WriteFile(target, kOldContent);
    const QString link = dir + "/link.ini";
    // The link's target is relative; QFileInfo resolves it below to the absolute target path.
    ASSERT_EQ(symlink("real/quarnloader.ini", link.toLocal8Bit().constData()), 0);

    {
        IniEx store(4);
        ASSERT_TRUE(store.Load(link, false, false, true, false));
        store.WriteValue("APPLICATION", "STATUS", "0");
        store.Save(false);
    }

    const QFileInfo info(link);
    EXPECT_TRUE(info.isSymLink());
    EXPECT_EQ(info.symLinkTarget(), target);
    // STATUS is changed in place, so the line order of the target is kept.
    EXPECT_EQ(ReadFile(target), "[APPLICATION]\nSTATUS=0\nLOCAL_PATH=/srv/files\n");
    // No temporary or backup file is left beside the target.
    EXPECT_EQ(QDir(dir + "/real").entryList(QDir::Files | QDir::Hidden),
              QStringList{"quarnloader.ini"});
}

struct ModeCase {
    const char* name;
    mode_t mode;
};

class IniExSaveMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(IniExSaveMode, PermissionsAreKept) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.path() + "/settings.ini";
    WriteFile(path, kOldContent);
    const QByteArray native = path.toLocal8Bit();
    ASSERT_EQ(chmod(native.constData(), GetParam().mode), 0);

    IniEx store(4);
    ASSERT_TRUE(store.Load(path, false, false, true, false));
    store.WriteValue("APPLICATION", "STATUS", "0");
    store.Save(false);

    struct stat after {};
    ASSERT_EQ(stat(native.constData(), &after), 0);
    // The mask 07777 also compares the setuid, setgid and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, GetParam().mode);
    // This confirms a save really happened, so the kept mode is not just the untouched old file.
    EXPECT_NE(ReadFile(path), kOldContent);
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Settings, IniExSaveMode,
    ::testing::Values(ModeCase{"OwnerOnly", 0600}, ModeCase{"GroupReadable", 0640},
                      ModeCase{"GroupWritable", 0664}, ModeCase{"Executable", 0755}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

} // namespace
