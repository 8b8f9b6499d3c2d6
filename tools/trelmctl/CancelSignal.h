// Ctrl-C (SIGINT) and SIGTERM stop the running command within a moment: the
// library call in progress is ended (TRELM_CancelPendingCall), so a command
// waiting on a device that answers slowly or not at all returns at once with
// TRELM_ERROR_FILE_TRANSFER_CANCELLED; a copy still closes the transfer on
// the device and leaves no partial local file. A second signal ends the
// process at once.
#pragma once

namespace trelmctl {

class CancelSignal {
public:
    // Installs the handlers for SIGINT and SIGTERM and forgets earlier
    // signals. After a signal, a helper thread of this process keeps asking
    // the library to end its call, so a call that was just starting when the
    // signal came is ended too.
    static void Install();
    // For the process that runs workers for several devices: signals are
    // only counted (it passes them on to the workers), never end it at once.
    static void InstallCounting();
    // Whether a stop was asked for.
    static bool Requested();
    // How many stop signals came.
    static int Count();
    // A descriptor that becomes readable when a signal comes, for poll()
    // loops that must not sleep through it; Drain() empties it again.
    static int Descriptor();
    static void Drain();
};

} // namespace trelmctl
