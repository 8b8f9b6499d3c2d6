#pragma once

#include <QString>

// Decides whether the name of a device file may become the name of a local
// file. The name comes from the device, so it is refused when it would put
// the file anywhere but in the local folder ("", ".", "..", a "/" or "\"),
// or when it would mislead whoever meets the file later: control characters
// (a line break, an escape sequence), a leading "-" (taken for an option by
// command line tools) or a "*" (a wildcard in every shell). Such files stay
// on the device; the device list still shows them.
class LocalFileName {
public:
    static bool IsUsable(const QString& deviceName);
};
