#pragma once

#include <QString>

class LanguageReader;

// The question asked before a copy from the device replaces an existing local
// file. For a symbolic link it names the link and where it points, and says
// that the link itself is replaced while the file it points to stays as it
// is (the copy never writes through a link).
class ReplaceQuestion {
public:
    // `name` is the file's name in the local folder, `path` its full path.
    static QString Text(const LanguageReader& texts, const QString& name, const QString& path);
};
