#pragma once

#include <QByteArray>

// The helper process of a device link (the program quarnui-link): it holds
// one library session and answers the link's requests (LinkWire) on one
// socket, one at a time, until the link closes its end. Then, or on SIGTERM
// or SIGINT, it gives the port back (its settings restored, its lock
// removed) and ends. SIGUSR1 ends the library call in progress, as
// TRELM_CancelPendingCall does in the link's own process.
class LinkWorker {
public:
    // Serves the link on `fd`; answers the exit status.
    static int Serve(int fd);
    // main() of quarnui-link: "--fd N" names the socket.
    static int Main(int argc, char** argv);

private:
    // The answer to one request; empty for a request it does not know.
    static QByteArray Answer(const QByteArray& request, int fd);
};
