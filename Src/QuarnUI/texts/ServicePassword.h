#pragma once

#include <QString>

// The service password: entered on the options' password page it switches
// on service mode; a locked station profile can be changed only with it.
class ServicePassword {
public:
    // The fixed text, part of the program.
    static constexpr char Text[] = "RQZTVMOSA";
    // Whether `entered` is the password; letter case does not count.
    static bool Matches(const QString& entered) {
        return entered.toUpper() == QLatin1String(Text);
    }
};
