// A local file that takes the place of its destination only when it is
// complete and on the disk, so that a failed copy, a killed process or a
// power loss never leaves the destination's name on an empty or partial
// file.
//
// Everything happens through descriptors: the destination's folder is opened
// once, and every later step names files relative to it, so a folder or a
// name that someone swaps for a symbolic link while the copy runs is never
// followed.
//
// Normally the data is written to a temporary file beside the destination,
// synced, and renamed over the destination's name, and then the folder is
// synced. A destination that is a symbolic link is replaced by the file
// itself (the link, not the file it points to); nothing is ever written
// through a link. The temporary's name is ".trelm-HOST-PID-RANDOM.part";
// temporaries of this library that a killed process left behind (same host,
// process gone, older than this copy, a regular file of this user's own) are
// removed before a new one is made.
//
// A destination with more than one hard link cannot be replaced by rename
// without splitting it from its other names; it is opened when the copy
// starts and rewritten in place through that descriptor at Commit, when all
// the data is there. The space for the new content is reserved before the
// old content is touched, so a full disk leaves the old file as it was.
#pragma once

#include "LocalFile.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace trelm {

class StagedFile {
public:
    explicit StagedFile(std::string destination);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Prepares the copy: opens the destination's folder and looks at what
    // has the destination's name there, without following a link. A folder
    // or anything else that is not a regular file or a link is refused.
    // For a file with other hard links the file itself is opened (never
    // through a link) for the rewrite at Commit; otherwise a new, uniquely
    // named temporary file is made in the folder (O_CREAT | O_EXCL), which
    // takes the permission bits and, where the process may set them, the
    // owner and group of a regular file it replaces.
    bool Create();
    bool Write(const uint8_t* data, std::size_t count);
    // Syncs the temporary file; false when that failed.
    bool Close();
    // Sets the modification time of the written file and leaves its access
    // time alone.
    bool SetModificationTime(std::time_t when);
    // Puts the data in place: renames the temporary file over the
    // destination's name and syncs the folder, or rewrites a hard-linked
    // destination in place.
    bool Commit();
    // Removes the temporary file (if any); the destination is not touched.
    void Discard();

    // Whether the destination is rewritten in place (it has other hard links).
    bool InPlace() const { return m_inPlace; }

    // Replaces fsync(2) for every sync of this class (tests use it to see
    // the order of syncs and renames, and to make a sync fail); null
    // restores fsync.
    using SyncFunction = int (*)(int fd);
    static void SetSyncFunction(SyncFunction sync);

    // The prefix and suffix of every temporary file name.
    static constexpr const char* kTemporaryPrefix = ".trelm-";
    static constexpr const char* kTemporarySuffix = ".part";

private:
    bool CreateTemporary(const struct stat* existing);
    bool OpenInPlace(const struct stat& existing);
    bool CommitInPlace();
    void RemoveStaleTemporaries() const;

    std::string m_destination;
    // The destination's folder, and the destination's and the temporary's
    // names in it.
    LocalFile m_folder;
    std::string m_name;
    std::string m_temporary;
    // The temporary file, or in in-place mode the destination itself.
    LocalFile m_file;
    // The temporary file was synced (Close) and may take the name.
    bool m_synced = false;
    bool m_inPlace = false;
    // In-place mode: the data and the time waiting for Commit.
    std::vector<uint8_t> m_pending;
    std::optional<std::time_t> m_modificationTime;
    // When this copy began; only temporaries older than that are stale.
    struct timespec m_started {};
};

} // namespace trelm
