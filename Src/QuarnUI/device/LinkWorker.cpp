#include "LinkWorker.h"

#include "LibraryCalls.h"
#include "LinkWire.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ending = 0;
volatile std::sig_atomic_t servedFd = -1;

void OnCancel(int) {
    TRELM_CancelPendingCall();
}

// Ends the call in progress and the wait for the next request (shutdown is
// safe in a signal handler; the read then sees the end of the stream).
void OnEnd(int) {
    ending = 1;
    TRELM_CancelPendingCall();
    if (servedFd >= 0) {
        ::shutdown(servedFd, SHUT_RD);
    }
}

void Catch(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the socket that waits is ended by SIGTERM.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

QByteArray LinkWorker::Answer(const QByteArray& request, int fd) {
    LibraryCalls calls;
    const std::optional<LinkWire::Kind> kind = LinkWire::KindOf(request);
    if (!kind) {
        return QByteArray();
    }
    // A copy's progress goes to the link, whose answer says whether the
    // copy goes on; a link that has gone stops it.
    const LinkCalls::Progress progress = [fd](int total, int done) {
        bool goOn = false;
        if (ending != 0 || !LinkWire::Send(fd, LinkWire::ProgressMessage(total, done))) {
            return false;
        }
        const std::optional<QByteArray> answer = LinkWire::Receive(fd);
        return answer && LinkWire::ReadGoOn(*answer, goOn) && goOn;
    };
    QByteArray first;
    QByteArray second;
    std::uint32_t number = 0;
    switch (*kind) {
    case LinkWire::Kind::Open:
        if (!LinkWire::ReadOpenRequest(request, number, first)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.Open(number, first));
    case LinkWire::Kind::ReadListing:
        if (!LinkWire::ReadNameRequest(request, first, number)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.ReadListing(number != 0));
    case LinkWire::Kind::FileExists:
        if (!LinkWire::ReadNameRequest(request, first, number)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.FileExists(first));
    case LinkWire::Kind::DeleteFile:
        if (!LinkWire::ReadNameRequest(request, first, number)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.DeleteFile(first, number != 0));
    case LinkWire::Kind::CopyToDevice:
        if (!LinkWire::ReadNameRequest(request, first, number)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.CopyToDevice(first, number, progress));
    case LinkWire::Kind::CopyFromDevice:
        if (!LinkWire::ReadPairRequest(request, first, second)) {
            return QByteArray();
        }
        return LinkWire::Answer(calls.CopyFromDevice(first, second, progress));
    case LinkWire::Kind::Statistics:
        return LinkWire::Answer(calls.GetStatistics());
    case LinkWire::Kind::Release:
        calls.Release();
        return LinkWire::Answer(LinkCalls::CallResult{TRELM_OK, TRELM_DEVICE_ERROR_NO_ERROR, 0});
    case LinkWire::Kind::Answer:
    case LinkWire::Kind::Progress:
    case LinkWire::Kind::GoOn:
        break;
    }
    return QByteArray();
}

int LinkWorker::Serve(int fd) {
    servedFd = fd;
    Catch(SIGUSR1, OnCancel);
    Catch(SIGTERM, OnEnd);
    Catch(SIGINT, OnEnd);
    std::signal(SIGPIPE, SIG_IGN);
    while (ending == 0) {
        const std::optional<QByteArray> request = LinkWire::Receive(fd);
        if (!request) {
            break; // the link has gone (or a signal ended the wait)
        }
        const QByteArray answer = Answer(*request, fd);
        if (answer.isEmpty() || !LinkWire::Send(fd, answer)) {
            break;
        }
    }
    // The port goes back as it was found.
    LibraryCalls().Release();
    ::close(fd);
    return 0;
}

int LinkWorker::Main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--fd") == 0) {
        char* end = nullptr;
        const long fd = std::strtol(argv[2], &end, 10);
        if (end != argv[2] && *end == '\0' && fd >= 0 && fd < 1024) {
            return Serve(static_cast<int>(fd));
        }
    }
    std::fprintf(stderr,
                 "quarnui-link: the device helper of quarnui; it is started by the program\n"
                 "usage: quarnui-link --fd N\n");
    return 64;
}
