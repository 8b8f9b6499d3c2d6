#include "CancelSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <trelm.h>
#include <unistd.h>

namespace trelmctl {

namespace {

volatile std::sig_atomic_t g_requested = 0;
volatile std::sig_atomic_t g_counting = 0;
// Self-pipes the handler writes a byte into for every signal: one for the
// caller's poll() loops, one that only the helper thread waits on.
int g_pipe[2] = {-1, -1};
int g_helperPipe[2] = {-1, -1};
// The process the pipes and the helper thread belong to (a forked worker
// makes its own).
pid_t g_owner = 0;
bool g_helperRunning = false;

// How often the helper asks again, until the process ends.
constexpr int kRepeatMs = 50;

void WakeUp() {
    const int savedErrno = errno;
    const char byte = 1;
    for (const int fd : {g_pipe[1], g_helperPipe[1]}) {
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
        }
    }
    errno = savedErrno;
}

extern "C" void OnSignal(int signal) {
    if (g_counting != 0) {
        g_requested = g_requested + 1;
        WakeUp();
        return;
    }
    if (g_requested != 0) {
        // Asked twice: stop waiting for the device and end now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_requested = 1;
    TRELM_CancelPendingCall();
    WakeUp();
}

// A call that began just after the handler ran would not have been reached
// (a cancel while no call runs is dropped), so once a stop came this thread
// asks again and again: every call from now on ends at once.
extern "C" void* RepeatCancel(void*) {
    pollfd entry{g_helperPipe[0], POLLIN, 0};
    while (g_requested == 0) {
        ::poll(&entry, 1, -1);
    }
    for (;;) {
        TRELM_CancelPendingCall();
        ::poll(nullptr, 0, kRepeatMs);
    }
    return nullptr;
}

void MakePipe(int (&ends)[2]) {
    for (int& fd : ends) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ends[0] = ends[1] = -1;
    }
}

// Pipes of this process's own: a forked worker must not share its parent's.
void MakePipes() {
    if (g_owner == ::getpid()) {
        return;
    }
    MakePipe(g_pipe);
    MakePipe(g_helperPipe);
    g_owner = ::getpid();
    g_helperRunning = false;
}

void SetHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: output written at that moment is not lost. The
    // library's waits do not depend on the interruption: the cancel wakes them.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

void CancelSignal::InstallCounting() {
    g_requested = 0;
    g_counting = 1;
    MakePipes();
    SetHandlers();
}

int CancelSignal::Count() {
    return static_cast<int>(g_requested);
}

void CancelSignal::Install() {
    g_requested = 0;
    g_counting = 0;
    MakePipes();
    Drain();
    if (g_helperPipe[0] >= 0 && !g_helperRunning) {
        // The helper never touches anything but the pipe and the library's
        // cancel, and never holds a lock, so a fork() meanwhile is harmless.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous); // signals go to the main thread
        pthread_t thread;
        if (pthread_create(&thread, nullptr, RepeatCancel, nullptr) == 0) {
            pthread_detach(thread);
            g_helperRunning = true;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SetHandlers();
}

bool CancelSignal::Requested() {
    return g_requested != 0;
}

int CancelSignal::Descriptor() {
    return g_pipe[0];
}

void CancelSignal::Drain() {
    if (g_pipe[0] < 0) {
        return;
    }
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

} // namespace trelmctl
