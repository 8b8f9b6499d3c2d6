/*
 * Reads a station profile's INI text into a StationProfile line by line, checks a read profile
 * against this machine, and writes one back. Read does not stop at a bad line: it adds a message
 * in the words of the LanguageReader to `problems` and goes on. Check adds what the machine itself
 * prevents: the folder, the record file and the ports. Text builds what Write stores, in a form
 * Read parses again, and ParsePorts is shared with the profile dialog, which parses the Ports
 * field with it before OK is taken.
 */
#include "StationProfile.h"

#include "LanguageReader.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include "loadset/RecordFile.h"
#include "portmap/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

using trelm::portmap::PortMap;
using trelm::portmap::PortSpec;

namespace {

// The two section names the text may hold, compared in any letter case.
const char kStation[] = "Station";
const char kTags[] = "Tags";

// The largest profile read: a profile is a few lines.
constexpr qint64 kMaxProfile = 64 * 1024;

// The text under `key`, or the English when `texts` has none, filled with `values` by
// TextTemplate::Fill.
QString Words(const LanguageReader& texts, const char* key, const char* english,
              const QStringList& values) {
    return TextTemplate::Fill(texts.TextOr(key, QString::fromUtf8(english)), values);
}

// The value without a comment: a ";" after a blank starts one.
QString WithoutComment(const QString& value) {
    // A blank must come before the ";", so "a;b" stays whole while "4,5 ; COM" gives "4,5". The
    // static pattern is built on the first call only.
    static const QRegularExpression comment(QStringLiteral("\\s;.*$"));
    QString text = value;
    text.remove(comment);
    return text.trimmed();
}

// Only the exact texts "0" and "1" are taken. Any other value ("yes", "01", empty) leaves `flag`
// as it was and returns false, so the default or an earlier line's value stays.
bool ParseFlag(const QString& value, bool& flag) {
    if (value == QLatin1String("0") || value == QLatin1String("1")) {
        flag = value == QLatin1String("1");
        return true;
    }
    return false;
}

QString Flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Clears `ports` and `all` first, so a later Ports line replaces an earlier one. "all" in any
// letter case, with blanks around it, sets `all` and leaves `ports` empty. Items are split at
// commas with empty ones skipped ("4,,5," gives 4 and 5). Repeats are dropped in first-seen order
// ("4,4,5" gives 4,5). The first item PortSpec cannot parse ends the call with its error, and the
// items parsed before it stay in `ports`.
bool StationProfile::ParsePorts(const QString& value, QList<PortSpec>& ports, bool& all,
                                QString& problem) {
    ports.clear();
    all = false;
    if (value.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        all = true;
        return true;
    }
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        std::string error;
        // PortSpec takes a std::string, so the item passes through the local 8-bit encoding and
        // its error comes back the same way.
        const auto spec = PortSpec::Parse(item.toLocal8Bit().toStdString(), error);
        if (!spec) {
            problem = QString::fromLocal8Bit(QByteArray::fromStdString(error));
            return false;
        }
        if (!ports.contains(*spec)) {
            ports.append(*spec);
        }
    }
    if (ports.isEmpty()) {
        problem = QStringLiteral("no port is named");
        return false;
    }
    return true;
}

StationProfile StationProfile::Read(const QString& path, const LanguageReader& texts,
                                    QStringList& problems) {
    StationProfile profile;
    profile.path = path;
    QFile file(path);
    const QFileInfo info(path);
    // A missing file, a non-file, one over kMaxProfile or one that will not open gives a single
    // problem. The profile then has only `path` set, and no missing-key problems are added. The
    // reason named is "no file" for anything existing that is not a file, then the size, then the
    // open error.
    if (!info.isFile() || info.size() > kMaxProfile || !file.open(QIODevice::ReadOnly)) {
        problems << Words(texts, TextKeys::STN_ERR_READ, "the profile cannot be read: %s",
                          {info.exists() && !info.isFile()
                               ? QStringLiteral("it is no file")
                               : (info.size() > kMaxProfile ? QStringLiteral("it is too large")
                                                            : file.errorString())});
        return profile;
    }
    // Split at "\n" only. The trim below removes the "\r" of CRLF lines, and `number` counts lines
    // from 1, blank ones included.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QString section;
    bool sawPorts = false;
    bool sawFolder = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        // An unknown header still becomes `section`, so its pairs are skipped below without a
        // further problem each.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            if (section.compare(QLatin1String(kStation), Qt::CaseInsensitive) != 0 &&
                section.compare(QLatin1String(kTags), Qt::CaseInsensitive) != 0) {
                problems << Words(texts, TextKeys::STN_ERR_SECTION, "line %d: unknown section [%s]",
                                  {QString::number(number), section});
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Catches both a line without "=" and one that starts with it, that is, an empty key.
        if (equals <= 0) {
            problems << Words(texts, TextKeys::STN_ERR_LINE, "line %d: not a key with its value",
                              {QString::number(number)});
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The key ends at the first "=", so a value may hold more of them, such as Mode
        // "baud=115200 parity=N data=8 stop=1".
        const QString value = WithoutComment(line.mid(equals + 1));
        if (section.compare(QLatin1String(kTags), Qt::CaseInsensitive) == 0) {
            // Tags keep their order and any repeated name, and their values are stripped of
            // comments as well.
            profile.tags.append({key, value});
            continue;
        }
        if (section.compare(QLatin1String(kStation), Qt::CaseInsensitive) != 0) {
            // Pairs outside [Station] and [Tags]: the section was named as
            // unknown already, or there is none.
            if (section.isEmpty()) {
                problems << Words(texts, TextKeys::STN_ERR_KEY, "line %d: unknown key %s",
                                  {QString::number(number), key});
            }
            continue;
        }
        const auto is = [&key](const char* name) {
            return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        // The three flags share one parse: `flag` points at the member to set, or is null for any
        // other key.
        bool* flag = is("Verify")   ? &profile.verify
                     : is("Delete") ? &profile.deleteExtra
                     : is("Locked") ? &profile.locked
                                    : nullptr;
        if (flag != nullptr) {
            if (!ParseFlag(value, *flag)) {
                problems << Words(texts, TextKeys::STN_ERR_FLAG, "line %d: %s must be 0 or 1",
                                  {QString::number(number), key});
            }
        } else if (is("Ports")) {
            // A Ports line that fails to parse still counts as seen, so only its parse problem is
            // reported and not a missing key.
            sawPorts = true;
            QString problem;
            if (!ParsePorts(value, profile.ports, profile.allPorts, problem)) {
                problems << Words(texts, TextKeys::STN_ERR_PORT, "line %d: %s",
                                  {QString::number(number), problem});
            }
        } else if (is("Folder")) {
            // An empty Folder value counts as missing, and the last Folder line wins.
            sawFolder = !value.isEmpty();
            profile.folder = value;
        } else if (is("Record")) {
            profile.record = value;
        } else if (is("Mode")) {
            // An empty Mode returns to the default, and the text is stored as Latin-1.
            profile.mode = value.isEmpty() ? QByteArray(DefaultMode) : value.toLatin1();
        } else {
            problems << Words(texts, TextKeys::STN_ERR_KEY, "line %d: unknown key %s",
                              {QString::number(number), key});
        }
    }
    // Checked only after the last line, since the keys may come in any order.
    if (!sawPorts) {
        problems << Words(texts, TextKeys::STN_ERR_MISSING, "the key %s is missing",
                          {QStringLiteral("Ports")});
    }
    if (!sawFolder) {
        problems << Words(texts, TextKeys::STN_ERR_MISSING, "the key %s is missing",
                          {QStringLiteral("Folder")});
    }
    return profile;
}

// Looks only at the machine, not at the text. An empty folder or record is skipped, because Read
// has already reported a missing Folder.
QStringList StationProfile::Check(const LanguageReader& texts) const {
    QStringList problems;
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        problems << Words(texts, TextKeys::STN_ERR_FOLDER, "the load-set folder %s does not exist",
                          {folder});
    }
    if (!record.isEmpty()) {
        // Opened as the station will open it (a link is not followed, a fifo
        // is refused at once); an existing file is left as it is.
        const bool existed = QFileInfo::exists(record) || QFileInfo(record).isSymLink();
        trelm::loadset::RecordFile file;
        std::string error;
        if (!file.Open(QFile::encodeName(record).toStdString(), error)) {
            problems << Words(texts, TextKeys::STN_ERR_RECORD,
                              "the record file %s cannot be written to: %s",
                              {record, QString::fromLocal8Bit(QByteArray::fromStdString(error))});
        } else if (!existed) {
            // The check leaves no empty file behind.
            QFile::remove(record);
        }
    }
    const PortMap map;
    for (const PortSpec& port : ports) {
        bool exists = true;
        // PathOf gives the entry a number maps to, or empty when it maps to none. With a folder as
        // the source the entry itself must be there (lstat does not follow a link); with any other
        // source a non-empty path is enough.
        if (port.kind == PortSpec::Kind::Number) {
            // A number the map can never name: outside the fixed table, or
            // not an entry of the TRELM_PORTS folder.
            const std::string entry = map.PathOf(port.number);
            struct stat status {};
            exists = !entry.empty() && (map.source() != PortMap::Source::Folder ||
                                        ::lstat(entry.c_str(), &status) == 0);
        } else if (port.kind == PortSpec::Kind::Path) {
            // A device path may come with its device; one that is there must
            // be a character device.
            struct stat status {};
            const QByteArray local = QFile::encodeName(QString::fromStdString(port.text));
            // A path that stat cannot find passes, so a device that is plugged in later is
            // accepted. One that is there must be a character device. Kinds other than Number and
            // Path are not checked and pass.
            exists = ::stat(local.constData(), &status) != 0 || S_ISCHR(status.st_mode);
        }
        if (!exists) {
            problems << Words(texts, TextKeys::STN_ERR_NO_PORT, "%s names no port on this machine",
                              {QString::fromStdString(port.Shown())});
        }
    }
    return problems;
}

QString StationProfile::PortsText() const {
    // "all" is written whatever `ports` holds.
    if (allPorts) {
        return QStringLiteral("all");
    }
    QStringList items;
    for (const PortSpec& port : ports) {
        // Numbers are written in decimal, a USB serial with "usb:" in front, and other kinds as
        // their text; for example 4 and serial A1B2 give "4,usb:A1B2".
        items << (port.kind == PortSpec::Kind::Number
                      ? QString::number(port.number)
                      : (port.kind == PortSpec::Kind::UsbSerial
                             ? QStringLiteral("usb:") + QString::fromStdString(port.text)
                             : QString::fromStdString(port.text)));
    }
    return items.join(u',');
}

QByteArray StationProfile::Text() const {
    // Keys come in a fixed order with every flag as 0 or 1. Mode is written only when it differs
    // from DefaultMode, and [Tags] after a blank line only when there are tags.
    QString text = QStringLiteral("[Station]\n");
    text += QStringLiteral("Ports=") + PortsText() + u'\n';
    text += QStringLiteral("Folder=") + folder + u'\n';
    text += QStringLiteral("Verify=") + Flag(verify) + u'\n';
    text += QStringLiteral("Record=") + record + u'\n';
    text += QStringLiteral("Delete=") + Flag(deleteExtra) + u'\n';
    text += QStringLiteral("Locked=") + Flag(locked) + u'\n';
    if (mode != QByteArray(DefaultMode)) {
        text += QStringLiteral("Mode=") + QString::fromLatin1(mode) + u'\n';
    }
    if (!tags.isEmpty()) {
        text += QStringLiteral("\n[Tags]\n");
        for (const auto& tag : tags) {
            text += tag.first + u'=' + tag.second + u'\n';
        }
    }
    return text.toUtf8();
}

bool StationProfile::Write(const QString& target, QString& error) const {
    // QSaveFile writes a temporary beside the file, syncs it and renames it
    // over the file; a failure leaves the old profile as it was.
    QSaveFile file(target);
    // The text is built anew from the fields. `target` is where it goes, and the `path` field is
    // neither used nor changed.
    if (!file.open(QIODevice::WriteOnly) || file.write(Text()) < 0 || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
