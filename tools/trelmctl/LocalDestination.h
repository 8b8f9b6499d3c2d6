// The local file a device file is copied to. Without --force an existing
// file is never replaced, not even one that appears while the copy runs: the
// library writes into a private staging folder beside the destination, and
// the finished file is moved into place only if the name is still free.
// With --force the library writes the destination itself (it, too, replaces
// the old file only once the new one is complete, replaces a link instead of
// writing through it, and keeps the owner, mode and hard links of a file it
// replaces), unless the copy is to be checked before it takes the old file's
// place: then it is staged as well, and put in place here the same way.
//
// The destination's folder is opened once; the staging folder, the library's
// path and the final move all go through that descriptor (the library gets
// /proc/self/fd/N/NAME), so a folder swapped for a link meanwhile never
// redirects the copy.
#pragma once

#include <ctime>
#include <string>
#include <sys/stat.h>

namespace trelmctl {

class LocalDestination {
public:
    LocalDestination(std::string path, bool force, bool stageAlways = false);
    // Removes the staging folder and anything left in it.
    ~LocalDestination();
    LocalDestination(const LocalDestination&) = delete;
    LocalDestination& operator=(const LocalDestination&) = delete;

    const std::string& Path() const { return m_path; }
    // The folder the destination is in must be a folder of its own, not a
    // symbolic link to one (a per-port folder): Prepare refuses anything else.
    void RequireRealFolder() { m_realFolder = true; }

    // Whether something (a file, a folder, a link) already has the name.
    bool Exists() const;
    // Readies the path the library writes to. False with a reason on failure.
    bool Prepare(std::string& error);
    // The path to hand to the library.
    const std::string& WritePath() const { return m_writePath; }
    // Moves the finished file into place. False with a reason when the name
    // was taken meanwhile or the move failed; the finished file is dropped then.
    bool Commit(std::string& error);

    // Removes what runs killed before `since` left in `folder`: staging
    // folders of trelmctl and the library's temporaries (see Leftovers).
    static void RemoveLeftovers(const std::string& folder, const timespec& since);

    // The folder of a local path ("." for a bare name).
    static std::string FolderOf(const std::string& path);

    // The prefix of the staging folders' names.
    static constexpr const char* kStagingPrefix = ".trelmctl-";

private:
    void RemoveStaging();
    // Puts the staged file in the place of whatever has the name (--force):
    // a link is replaced, a file keeps its owner, group and mode, a file with
    // other hard links is rewritten in place.
    bool Replace(std::string& error);
    bool RewriteInPlace(const struct stat& old, std::string& error);

    std::string m_path;
    std::string m_name;
    bool m_force;
    bool m_stage;
    bool m_realFolder = false;
    int m_folder = -1;
    int m_staging = -1;
    std::string m_stagingName;
    std::string m_writePath;
};

} // namespace trelmctl
