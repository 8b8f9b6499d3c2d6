// The device's directory read whole through the library's listing calls, and
// how the tool shows a listing record's name and time stamps.
#pragma once

#include "Reporter.h"

#include <cstdint>
#include <string>
#include <trelm.h>
#include <vector>

namespace trelmctl {

class DeviceListing {
public:
    // Every record of the listing, in the device's order; `flag` 1 uses the
    // extended listing, which includes hidden files. On failure the result
    // code, with `failure` holding the extended error values of the call.
    static uint32_t Read(uint32_t flag, std::vector<TRELM_FILE_INFO>& files,
                         Reporter::Failure& failure);

    // The record's name (at most 12 bytes, zero-terminated or not).
    static std::string Name(const TRELM_FILE_INFO& info);
    // "2024-05-01 12:34:56", with `separator` between date and time.
    static std::string TimeText(const TRELM_SYSTEMTIME& time, char separator);
};

} // namespace trelmctl
