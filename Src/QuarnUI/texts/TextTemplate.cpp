/*
 * Copies a printf-style format character by character, putting values in for the chosen
 * conversions; FillOne and Fill differ only in the letters and cap they give FillWith.
 */
#include "TextTemplate.h"

#include <string>

namespace {

// Fills `format`; `conversions` lists the letters that take the next value
// (every other conversion stays as written), and at most `limit` values are
// taken.
QString FillWith(const QString& format, const QStringList& values, const char16_t* conversions,
                 qsizetype limit) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A trailing '%' has no conversion letter after it and is copied as is.
        if (c != u'%' || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const QChar conversion = format.at(i + 1);
        if (conversion == u'%') {
            result += u'%';
            ++i;
        } else if (next < limit && std::char_traits<char16_t>::find(
                                       conversions, std::char_traits<char16_t>::length(conversions),
                                       conversion.unicode()) != nullptr) {
            // Surplus conversions still advance next but add nothing: "%s-%s" with only "a" gives
            // "a-".
            if (next < values.size()) {
                result += values.at(next);
            }
            ++next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

QString TextTemplate::FillOne(const QString& format, const QString& text) {
    return FillWith(format, {text}, u"s", 1);
}

QString TextTemplate::Fill(const QString& format, const QStringList& values) {
    // The format's length is more than its number of conversions, as each takes two characters, so
    // no conversion is refused.
    return FillWith(format, values, u"sd", format.size());
}
