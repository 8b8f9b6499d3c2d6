#include "LibrarySession.h"

#include <cstdio>
#include <trelm.h>
#include <unistd.h>

namespace trelmctl {

namespace {

// No COM port has this number: an init with it closes the session's port and
// opens none (the call itself reports a bad parameter).
constexpr uint32_t kNoPort = 256;

} // namespace

void LibrarySession::Close() {
    static_cast<void>(TRELM_Init(kNoPort, nullptr));
}

void LibrarySession::EndProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    Close();
    ::_exit(status);
}

} // namespace trelmctl
