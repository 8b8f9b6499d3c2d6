#pragma once

#include <QString>
#include <QStringList>

// Fills the printf-style templates of the language files without handing a
// translated text to printf itself: each "%s" or "%d" takes the next of the
// given values, "%%" becomes "%", and every other "%" stays as written. A
// template with fewer conversions than values leaves the rest out; one with
// more leaves the surplus conversions empty.
class TextTemplate {
public:
    static QString Fill(const QString& format, const QStringList& values);
    // For the texts with a single "%s" (a name): its first "%s" takes
    // `text`, "%%" becomes "%", and every other "%" stays as written, so a
    // translation cannot ask for values that are not there.
    static QString FillOne(const QString& format, const QString& text);
};
