/*
 * Measures the font once: baseX is the average width of the 52 letters, rounded to nearest, and
 * baseY the font's line height.
 */
#include "DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = (alphabet / 26 + 1) / 2;
    baseY = metrics.height();
}
