// The library's one session of this process, as the tool ends it. Closing it
// gives the port its line settings back and removes the tool's lock file; a
// process that ends with _exit() (a worker of several devices, a probe)
// must close it first, as no destructor runs there.
#pragma once

namespace trelmctl {

class LibrarySession {
public:
    // Closes the session's port, if one is open.
    static void Close();
    // Flushes the standard streams, closes the session and ends the process.
    [[noreturn]] static void EndProcess(int status);
};

} // namespace trelmctl
