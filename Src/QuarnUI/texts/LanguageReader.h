#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The key-to-text table of one language file or error-message file.
//
// Each line of such a file is "KEY = text"; "//" at the start of a line makes
// a comment. Lines end at LF, CR or CR LF. A file that is valid UTF-8 is read
// as UTF-8, any other as Windows-1252, so files written by older Windows
// editors keep their umlauts.
class LanguageReader {
public:
    LanguageReader() = default;
    virtual ~LanguageReader();

    // Adds the lines of `path` to the table (entries of earlier loads that the
    // file does not define stay). False for a missing, unreadable or empty
    // file, and for anything that is not a regular file of at most
    // kMaxFileSize bytes: a device, a fifo or a folder (also behind a link)
    // is never read, so a settings file that names one cannot make the
    // program wait forever or read without end.
    bool Load(const QString& path);
    // Load of the file `name` in `folder` (which ends with "/"). The name
    // must be a plain file name, as the program's own language files are:
    // one with a "/" (a path into another folder), "." or ".." is refused.
    bool LoadFromFolder(const QString& folder, const QString& name);
    // The text of `key`, or `key` itself when it is missing or empty.
    QString GetText(const QString& key) const;
    // The text of `key`, or `fallback` when the file lacks it (language
    // files older than a text get its English form).
    QString TextOr(const char* key, const QString& fallback) const;
    void Clear();
    QString GetFileName() const { return fileName; }

    // The bytes of a text file as text: UTF-8 when they are valid UTF-8,
    // otherwise Windows-1252. A leading UTF-8 byte order mark is dropped.
    static QString DecodeText(const QByteArray& bytes);

    // The largest file Load takes; a language file is a few kilobytes.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

private:
    void AddLine(const QString& line);

    QHash<QString, QString> texts;
    QString fileName;
};
