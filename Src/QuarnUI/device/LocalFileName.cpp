/*
 * Rejects a device name that is empty, "." or "..", starts with a dash, or holds a slash,
 * backslash, asterisk or control character.
 */
#include "LocalFileName.h"

bool LocalFileName::IsUsable(const QString& deviceName) {
    if (deviceName.isEmpty() || deviceName == QLatin1String(".") ||
        deviceName == QLatin1String("..") || deviceName.startsWith(u'-')) {
        return false;
    }
    for (const QChar c : deviceName) {
        // Other_Control: the C0 and C1 control characters and DEL.
        if (c == u'/' || c == u'\\' || c == u'*' || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}
