// What sync does to make a device hold the files of a folder: the folder's
// files and the device's listing side by side, with a verdict for each name,
// and the order in which they are carried out. The caller reads the device's
// listing and carries the plan out (every call to the library is its own).
//
// A file counts as unchanged when the device holds it with the same size and
// the same last-write time stamp. A copy to the device gives the device file
// the local file's modification time as local calendar time, in whole
// seconds, and the listing reports it clamped (years outside 1970 to 2038
// read as 2000); the local time is compared in exactly that form, so a file
// copied once compares equal afterwards, whatever the daylight-saving rule
// of its date and also in the hour that a change back to winter time repeats.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <trelm.h>
#include <vector>

namespace trelm::loadset {

class SyncPlan {
public:
    struct LocalFile {
        std::string name; // the file's name in the folder
        std::string path;
        uint64_t size = 0;
        std::time_t modified = 0;
    };

    struct DeviceFile {
        std::string name;
        uint32_t size = 0;
        TRELM_SYSTEMTIME modified{}; // the listing's last-write time stamp
        uint32_t attr = 0;
    };

    enum class Verdict {
        Unchanged,  // same size and time stamp
        Copy,       // the device lacks it
        Replace,    // the device holds it with another size or time stamp
        CannotCopy, // the local file cannot go to the device (name or size)
        Delete,     // only on the device, and sync --delete removes it
        Leave,      // only on the device, hidden or read-only: --delete leaves it
        DeviceOnly, // only on the device; sync without --delete does not touch it
    };

    struct Entry {
        std::string name; // the name on the device
        std::optional<LocalFile> local;
        std::optional<DeviceFile> device;
        Verdict verdict = Verdict::Unchanged;
        // In words: what differs (Replace), the protection (Leave), why the
        // file cannot go (CannotCopy).
        std::string why;
        // CannotCopy: the result code a copy of it gets.
        uint32_t refusal = 0;
    };

    // The regular files directly in `folder` (symbolic links followed),
    // sorted by name. Hidden files (a name starting with ".") and anything
    // that is no regular file are left out.
    static bool ReadFolder(const std::string& folder, std::vector<LocalFile>& files,
                           std::string& error);

    // The verdicts, sorted by device name. `deleteExtra`: files only on the
    // device are to be deleted (sync --delete).
    static std::vector<Entry> Compare(const std::vector<LocalFile>& local,
                                      const std::vector<DeviceFile>& device, bool deleteExtra);

    // The entries to carry out, in order: the deletions first, so that their
    // space is free for the copies, then the folder's files in name order.
    // Files only on the device without --delete (DeviceOnly) are none of
    // sync's business and left out.
    static std::vector<const Entry*> Steps(const std::vector<Entry>& plan);

    // The file's device name: its name with the letters A to Z lowered, as
    // the copy sends it.
    static std::string DeviceName(const std::string& localName);
    // The local calendar time of a modification time (whole seconds).
    static TRELM_SYSTEMTIME LocalTime(std::time_t modified);
    // The last-write time stamp the listing reports for a file copied with
    // modification time `modified`.
    static TRELM_SYSTEMTIME DeviceStamp(std::time_t modified);
    // Equal to the second; the day of the week and milliseconds are not compared.
    static bool SameStamp(const TRELM_SYSTEMTIME& a, const TRELM_SYSTEMTIME& b);

    // "copy", "replace", "cannot-copy", ...: the verdict as JSON names it.
    static const char* VerdictName(Verdict verdict);
};

} // namespace trelm::loadset
