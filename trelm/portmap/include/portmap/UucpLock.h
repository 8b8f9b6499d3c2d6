// The lock files of the UUCP convention, which terminal programs (minicom,
// picocom), serial device servers (ser2net) and this library use to say
// "this port is mine": /run/lock/LCK..NAME, NAME being the device's path
// below /dev with "/" written as "_" ("LCK..ttyUSB0", "LCK..pts_3"), holding
// the owner's process id as ten ASCII digits and a newline.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace trelm::portmap {

class UucpLock {
public:
    // `lockDir` is where the lock files live: /run/lock, or /var/lock on a
    // system without it. Tests pass a folder of their own.
    explicit UucpLock(std::string lockDir = DefaultDir());
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    static std::string DefaultDir();
    // The lock file's path for `device` (a device node, links resolved).
    std::string PathFor(const std::string& device) const;

    // The process that holds a lock on `device`, when it is alive and not
    // this process. A lock of a process that has ended does not count (and
    // is left for Acquire to remove). A lock file that names no process
    // (empty, without a process number, not readable, no regular file)
    // counts as held, by process 0, as minicom of Debian 12 counts it.
    //
    // The content is read as the lock tools read it: digits with optional
    // blanks and a newline are the ASCII process id whatever their length;
    // only a 4-byte file that is not such text is a binary id; leading
    // digits before other text are the id too ("  4242 minicom").
    std::optional<pid_t> Holder(const std::string& device) const;
    // Why the lock file of `device` names no process ("it is empty"); empty
    // when it names one, or there is none.
    std::string NoProcessReason(const std::string& device) const;

    enum class Outcome {
        Taken,       // our lock file is written; Release removes it
        NotWritable, // the lock folder does not let us write: no lock, no error
        Held         // a living process holds it: `holder` says which
    };
    // Writes this process's lock for `device`, removing a stale one first.
    Outcome Acquire(const std::string& device, pid_t& holder);
    // Removes the lock written by Acquire, if the file still names us.
    void Release();

private:
    std::string m_dir;
    std::string m_taken; // the file Acquire wrote
};

} // namespace trelm::portmap
