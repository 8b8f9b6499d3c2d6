#include "CallCancel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trelm {

namespace {

// Every call gets a number; the value below is odd while a call runs
// (number * 2 + 1) and even between calls. A request stores the value of
// the call it reached in g_cancelled; only the running call's own value
// means "cancelled". Numbers only grow, so a late request for an earlier
// call can never overwrite a request for a later one.
std::atomic<uint64_t> g_call{0};
std::atomic<uint64_t> g_cancelled{0};
// The wake-up descriptor and the process that made it: after fork() a child
// makes its own, or a cancel in one process would wake (and be read away
// by) the other.
std::atomic<int> g_wakeFd{-1};
std::atomic<pid_t> g_wakePid{0};
uint64_t g_lastNumber = 0; // under the call lock

static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler uses these");
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler uses these");

// A plain flag: nothing to destroy at thread exit.
thread_local bool t_shielded = false;

// Without a wake-up descriptor (eventfd failed) waits look at the flag at
// least this often.
constexpr int kPollSliceWithoutWakeFdMs = 50;

void ReadWakeUps(int fd) {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Closes the descriptor when the library is unloaded.
struct WakeFdOwner {
    ~WakeFdOwner() {
        const int fd = g_wakeFd.exchange(-1);
        if (fd >= 0 && g_wakePid.load() == ::getpid()) {
            ::close(fd);
        }
    }
} g_wakeFdOwner;

int PollMilliseconds(std::optional<CallCancel::Clock::time_point> deadline,
                     CallCancel::Clock::time_point now, bool haveWakeFd) {
    int ms = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        ms = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    if (!haveWakeFd && (ms < 0 || ms > kPollSliceWithoutWakeFdMs)) {
        ms = kPollSliceWithoutWakeFdMs;
    }
    return ms;
}

} // namespace

CallCancel::CallScope::CallScope() {
    const pid_t pid = ::getpid();
    if (g_wakeFd.load() < 0 || g_wakePid.load() != pid) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const int old = g_wakeFd.exchange(fd);
        if (old >= 0) {
            ::close(old); // this process's copy of a parent's descriptor, or none
        }
        g_wakePid.store(pid);
    }
    // Left over from a request that came too late for an earlier call.
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        ReadWakeUps(fd);
    }
    g_call.store(++g_lastNumber * 2 + 1);
}

CallCancel::CallScope::~CallScope() {
    g_call.store(g_lastNumber * 2);
}

CallCancel::Shield::Shield() : m_previous(t_shielded) {
    t_shielded = true;
}

CallCancel::Shield::~Shield() {
    t_shielded = m_previous;
}

bool CallCancel::Request() noexcept {
    const uint64_t call = g_call.load();
    if ((call & 1) == 0) {
        return false; // no call runs: nothing to end, and nothing is kept
    }
    uint64_t seen = g_cancelled.load();
    while (seen < call && !g_cancelled.compare_exchange_weak(seen, call)) {
    }
    const int fd = g_wakeFd.load();
    if (fd >= 0 && g_wakePid.load() == ::getpid()) {
        const int savedErrno = errno;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
        errno = savedErrno;
    }
    return true;
}

bool CallCancel::RequestedForCall() noexcept {
    const uint64_t call = g_call.load();
    return (call & 1) != 0 && g_cancelled.load() == call;
}

bool CallCancel::Requested() noexcept {
    return !t_shielded && RequestedForCall();
}

CallCancel::Wait CallCancel::Poll(int fd, short events, std::optional<Clock::time_point> deadline,
                                  short& revents) {
    revents = 0;
    for (;;) {
        if (Requested()) {
            return Wait::Cancelled;
        }
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline) {
            return Wait::TimedOut;
        }
        const int wakeFd = t_shielded ? -1 : g_wakeFd.load();
        pollfd entries[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(entries, 2, PollMilliseconds(deadline, now, wakeFd >= 0));
        if (ready < 0) {
            if (errno == EINTR) {
                continue; // the time left is computed again from the clock
            }
            return Wait::Failed;
        }
        if (ready == 0) {
            continue;
        }
        if (entries[1].revents != 0) {
            if (Requested()) {
                return Wait::Cancelled;
            }
            ReadWakeUps(wakeFd); // meant for a call that has ended
        }
        if (entries[0].revents != 0) {
            revents = entries[0].revents;
            return Wait::Ready;
        }
    }
}

bool CallCancel::SleepUntil(Clock::time_point deadline) {
    short revents = 0;
    return Poll(-1, 0, deadline, revents) != Wait::Cancelled;
}

} // namespace trelm
