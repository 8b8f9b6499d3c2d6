// Ending the exported call in progress from outside: another thread or a
// signal handler asks for it, and every wait of the calling thread (a read or
// write on the line, a pause between attempts, a connection being made)
// returns at once.
//
// The request is an atomic flag naming the call it is meant for, plus a
// wake-up descriptor (an eventfd) that every wait polls beside its own
// descriptor. A request that arrives while no call runs is dropped; one that
// arrives late for a call that has already ended never touches the next call
// (it names the wrong call, and the stray wake-up is read away).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>

namespace trelm {

class CallCancel {
public:
    using Clock = std::chrono::steady_clock;

    // Marks one exported call as running on the calling thread for its
    // lifetime. Made under the process-wide call lock.
    class CallScope {
    public:
        CallScope();
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
    };

    // While one exists, waits of this thread ignore a cancel request: the
    // short, bounded exchange that closes a file on the device after a cancel.
    class Shield {
    public:
        Shield();
        ~Shield();
        Shield(const Shield&) = delete;
        Shield& operator=(const Shield&) = delete;

    private:
        bool m_previous;
    };

    // Asks the call in progress to end. Async-signal-safe: atomics and one
    // write(2). True when a call was running.
    static bool Request() noexcept;

    // Whether the running call was asked to end (false under a Shield).
    static bool Requested() noexcept;
    // Whether the running call was asked to end, shield or not.
    static bool RequestedForCall() noexcept;

    enum class Wait { Ready, TimedOut, Cancelled, Failed };

    // poll(2) on one descriptor until it reports one of `events` (or an
    // error condition), until `deadline` (none: no limit), or until the call
    // is cancelled. EINTR and stray wake-ups are waited through with the time
    // that is left. `revents` receives the descriptor's events when Ready.
    static Wait Poll(int fd, short events, std::optional<Clock::time_point> deadline,
                     short& revents);

    // Waits until `deadline` unless the call is cancelled first; false when
    // cancelled.
    static bool SleepUntil(Clock::time_point deadline);
};

} // namespace trelm
