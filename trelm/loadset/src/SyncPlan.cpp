/*
 * Plans a sync between a local folder and a device's file list. ReadFolder gathers visible regular
 * files sorted by name. Compare joins them with the device files on a lowercased name and gives
 * each pair a Verdict and a reason. Steps then orders the plan for carrying out. Time stamps are
 * compared through DeviceStamp, which turns a local modification time into the field form of the
 * device listing and replaces out-of-range fields as the listing does.
 */
#include "loadset/SyncPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

namespace trelm::loadset {

namespace {

// The largest file the device keeps.
constexpr uint64_t kMostBytes = 65535;

// Attribute bits of a device file, as ls shows them.
constexpr uint32_t kReadOnly = 1;
constexpr uint32_t kHidden = 2;

// Keeps value when it lies within low to high inclusive and returns the replacement otherwise, so
// a year of 2040 becomes 2000.
uint16_t KeepOr(unsigned value, unsigned low, unsigned high, uint16_t replacement) {
    return value >= low && value <= high ? static_cast<uint16_t>(value) : replacement;
}

// Lowers only ASCII A to Z, whatever the locale; every other byte passes unchanged.
char Lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Why the copy of `name` would be refused before anything is sent; empty
// when it fits: at most 12 characters, at most 8 before the first dot and 3
// after it.
std::string NameProblem(const std::string& name) {
    // Only the first dot splits the name: "archive.tar.gz" has a base of 7 and an extension of 6
    // and is refused, while "README" has no dot and passes with extension 0.
    const std::size_t dot = name.find('.');
    const std::size_t base = dot == std::string::npos ? name.size() : dot;
    const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (name.size() > 12 || base > 8 || extension > 3) {
        return "the name is not 8.3";
    }
    return {};
}

std::string Differences(const SyncPlan::LocalFile& local, const SyncPlan::DeviceFile& device) {
    const bool size = local.size != device.size;
    // The local time goes through DeviceStamp first, so a field the listing would have replaced
    // does not count as a difference.
    const bool time = !SyncPlan::SameStamp(SyncPlan::DeviceStamp(local.modified), device.modified);
    return size && time ? "size and time" : size ? "size" : time ? "time" : "";
}

std::string Protection(uint32_t attr) {
    const bool readOnly = (attr & kReadOnly) != 0;
    const bool hidden = (attr & kHidden) != 0;
    // Called only when at least one of the two bits is set, so the last case means hidden alone.
    return readOnly && hidden ? "hidden, read-only" : readOnly ? "read-only" : "hidden";
}

std::string Key(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), Lowered);
    return key;
}

} // namespace

bool SyncPlan::ReadFolder(const std::string& folder, std::vector<LocalFile>& files,
                          std::string& error) {
    // The output is cleared even when the folder cannot be opened.
    files.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = "cannot read the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Skipping names that start with a dot also drops "." and "..".
        if (name.empty() || name.front() == '.') {
            continue;
        }
        struct stat info {};
        const std::string path = prefix + name;
        // stat follows symbolic links, so a link to a regular file is listed with its target's
        // size and time; anything else is skipped without an error.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        files.push_back({name, path, static_cast<uint64_t>(info.st_size),
                         static_cast<std::time_t>(info.st_mtime)});
    }
    ::closedir(dir);
    // Byte order puts upper-case letters first, and that decides which of two clashing local names
    // Compare keeps.
    std::sort(files.begin(), files.end(),
              [](const LocalFile& a, const LocalFile& b) { return a.name < b.name; });
    return true;
}

std::string SyncPlan::DeviceName(const std::string& localName) {
    return Key(localName);
}

TRELM_SYSTEMTIME SyncPlan::LocalTime(std::time_t modified) {
    std::tm local{};
    TRELM_SYSTEMTIME time{};
    // On failure every field stays zero.
    if (::localtime_r(&modified, &local) == nullptr) {
        return time;
    }
    time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.wDay = static_cast<uint16_t>(local.tm_mday);
    time.wHour = static_cast<uint16_t>(local.tm_hour);
    time.wMinute = static_cast<uint16_t>(local.tm_min);
    time.wSecond = static_cast<uint16_t>(local.tm_sec);
    return time;
}

TRELM_SYSTEMTIME SyncPlan::DeviceStamp(std::time_t modified) {
    // The listing judges each field on its own and puts a fixed value in
    // place of one out of range; only the year can be, for a local time.
    TRELM_SYSTEMTIME time = LocalTime(modified);
    time.wDay = KeepOr(time.wDay, 1, 31, 1);
    time.wMonth = KeepOr(time.wMonth, 1, 12, 1);
    // Only the year can be out of range for a local time; a time before 1970 or after 2038 is
    // stamped 2000.
    time.wYear = KeepOr(time.wYear, 1970, 2038, 2000);
    time.wDayOfWeek = KeepOr(time.wDayOfWeek, 0, 6, 0);
    time.wHour = KeepOr(time.wHour, 0, 23, 0);
    time.wMinute = KeepOr(time.wMinute, 0, 59, 0);
    time.wSecond = KeepOr(time.wSecond, 0, 59, 0);
    return time;
}

// The day of the week is not compared.
bool SyncPlan::SameStamp(const TRELM_SYSTEMTIME& a, const TRELM_SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

std::vector<SyncPlan::Entry> SyncPlan::Compare(const std::vector<LocalFile>& local,
                                               const std::vector<DeviceFile>& device,
                                               bool deleteExtra) {
    // Device names are compared without regard to the case of A to Z: the
    // copy lowers them, and the device keeps them so.
    std::map<std::string, Entry> entries;
    for (const DeviceFile& file : device) {
        // When two device names differ only in case, the first one in the list keeps the entry.
        Entry& entry = entries[Key(file.name)];
        if (!entry.device) {
            entry.name = file.name;
            entry.device = file;
        }
    }
    for (const LocalFile& file : local) {
        // DeviceName and Key both lower A to Z, so a local file lands on the same entry as its
        // device file.
        Entry& entry = entries[DeviceName(file.name)];
        if (entry.local) {
            // Two local names for one device name ("A.CFG" and "a.cfg"): the
            // first in name order goes, the other is refused.
            Entry clash;
            clash.name = DeviceName(file.name);
            clash.local = file;
            clash.verdict = Verdict::CannotCopy;
            clash.why = "its device name is also that of " + entry.local->name;
            clash.refusal = TRELM_ERROR_PC_FILENAME_INVALID;
            // A directory entry name holds no '/', so this key never equals a real one and the
            // refused file keeps an entry of its own; it is still ordered by key with the rest.
            entries.emplace(Key(file.name) + "/" + file.name, clash);
            continue;
        }
        // The lowered local name replaces the device's spelling in the entry.
        entry.name = DeviceName(file.name);
        entry.local = file;
    }

    std::vector<Entry> plan;
    for (auto& [key, entry] : entries) {
        // At this point only clash entries carry a verdict.
        if (entry.verdict == Verdict::CannotCopy) {
            plan.push_back(entry);
            continue;
        }
        // A device-only file is just reported without deleteExtra; with it, a read-only or hidden
        // file is left with the reason and any other file is deleted.
        if (!entry.local) {
            const uint32_t attr = entry.device->attr;
            if (!deleteExtra) {
                entry.verdict = Verdict::DeviceOnly;
            } else if ((attr & (kReadOnly | kHidden)) != 0) {
                entry.verdict = Verdict::Leave;
                entry.why = Protection(attr);
            } else {
                entry.verdict = Verdict::Delete;
            }
            plan.push_back(entry);
            continue;
        }
        // The name check comes before the size check, so a file failing both reports the name;
        // once either fails, a matching device file makes no difference.
        if (const std::string problem = NameProblem(entry.local->name); !problem.empty()) {
            entry.verdict = Verdict::CannotCopy;
            entry.why = problem;
            entry.refusal = TRELM_ERROR_PC_FILENAME_INVALID;
        } else if (entry.local->size > kMostBytes) {
            entry.verdict = Verdict::CannotCopy;
            entry.why = "it is larger than 65535 bytes";
            entry.refusal = TRELM_ERROR_PC_FILESIZE_INVALID;
        } else if (!entry.device) {
            entry.verdict = Verdict::Copy;
        } else {
            entry.why = Differences(*entry.local, *entry.device);
            // Example: the same size with a device time one second off gives Replace with the
            // reason "time".
            entry.verdict = entry.why.empty() ? Verdict::Unchanged : Verdict::Replace;
        }
        plan.push_back(entry);
    }
    return plan;
}

// Returns pointers into plan, which must outlive the result and stay unchanged. Deletions come
// first in plan order, then every other entry except DeviceOnly. Unchanged, Leave and CannotCopy
// entries are included, so the caller must tell them apart by verdict.
std::vector<const SyncPlan::Entry*> SyncPlan::Steps(const std::vector<Entry>& plan) {
    std::vector<const Entry*> steps;
    for (const Entry& entry : plan) {
        if (entry.verdict == Verdict::Delete) {
            steps.push_back(&entry);
        }
    }
    for (const Entry& entry : plan) {
        if (entry.verdict != Verdict::Delete && entry.verdict != Verdict::DeviceOnly) {
            steps.push_back(&entry);
        }
    }
    return steps;
}

const char* SyncPlan::VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Unchanged:
        return "unchanged";
    case Verdict::Copy:
        return "copy";
    case Verdict::Replace:
        return "replace";
    case Verdict::CannotCopy:
        return "cannot-copy";
    case Verdict::Delete:
        return "delete";
    case Verdict::Leave:
        return "leave";
    case Verdict::DeviceOnly:
        return "device-only";
    }
    // Reached only for a value that is none of the enumerators.
    return "unknown";
}

} // namespace trelm::loadset
