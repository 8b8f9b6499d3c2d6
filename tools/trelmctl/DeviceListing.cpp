/*
 * Reads the device's whole directory through one FindFirstFile call and then FindNextFile calls
 * until the reported count is zero or a call fails, and closes the search afterwards. It also
 * turns a record's fixed-size name field and a system time into strings.
 */
#include "DeviceListing.h"

#include <cstdio>

namespace trelmctl {

uint32_t DeviceListing::Read(uint32_t flag, std::vector<TRELM_FILE_INFO>& files,
                             Reporter::Failure& failure) {
    files.clear();
    uint32_t count = 0;
    TRELM_FILE_INFO info{};
    info.StructSize = TRELM_FILE_INFO_SIZE;
    // A count of 0 from the first call is an empty listing: the loop never runs and the result
    // stays TRELM_OK, so `files` is left empty.
    uint32_t result = TRELM_FindFirstFile(flag, &count, &info);
    while (result == TRELM_OK && count > 0) {
        files.push_back(info);
        info.StructSize = TRELM_FILE_INFO_SIZE;
        result = TRELM_FindNextFile(&info);
    }
    // Running out of records is the normal end of a listing, not a failure.
    if (result == TRELM_ERROR_NO_MORE_FILES) {
        result = TRELM_OK;
    }
    // The extended error values are read before FindClose resets them.
    failure = Reporter::FromLibrary(result);
    TRELM_FindClose();
    return result;
}

std::string DeviceListing::Name(const TRELM_FILE_INFO& info) {
    std::size_t length = 0;
    // The scan is bounded by the field's size because a name that fills the field has no
    // terminating zero.
    while (length < sizeof info.FileName && info.FileName[length] != '\0') {
        ++length;
    }
    return std::string(info.FileName, length);
}

std::string DeviceListing::TimeText(const TRELM_SYSTEMTIME& time, char separator) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", time.wYear, time.wMonth,
                  time.wDay, separator, time.wHour, time.wMinute, time.wSecond);
    return text;
}

} // namespace trelmctl
