/*
 * Builds a null-terminated argument array from TRELMCTL_PATH and the given arguments, then forks.
 * In the child, stdout goes to /dev/null before execv, and the parent waits for that one child.
 */
#include "TrelmctlRun.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TRELMCTL_PATH
#define TRELMCTL_PATH "trelmctl"
#endif

namespace bench {

int RunTrelmctl(const std::vector<std::string>& args) {
    std::vector<std::string> text = {TRELMCTL_PATH};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not write this process's buffered lines again
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A failed redirect or a failed exec ends the child with 127.
        if (std::freopen("/dev/null", "w", stdout) != nullptr) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench
