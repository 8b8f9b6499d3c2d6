// What a killed run leaves beside the user's files, and its removal by a
// later run. trelmctl's private folders (the staging folder of a get, the
// scratch folder of a read-back) are named PREFIX + HOST-PID-RANDOM, and the
// library's temporaries .trelm-HOST-PID-RANDOM.part, so a later run can tell
// whether the process that made one still runs. A leftover is removed only
// when it was made on this host by a process that no longer exists, before
// the present run began, and belongs to this user (judged on a descriptor of
// it); a private folder also only when it holds nothing but what such a run
// leaves there (the library's temporaries and one file). Nothing else is
// touched.
#pragma once

#include <ctime>
#include <string>

namespace trelm::loadset {

class Leftovers {
public:
    // Makes a new private folder (mode 0700) in the open folder `folder`,
    // named PREFIX + HOST-PID-RANDOM; its name, or "" (errno set).
    static std::string MakeFolder(int folder, const std::string& prefix);

    // Removes the leftovers in the open folder `folder`: private folders
    // named `prefix`... (with the files in them) and the library's
    // temporaries, of processes gone before `since`.
    static void Remove(int folder, const std::string& prefix, const timespec& since);
};

} // namespace trelm::loadset
