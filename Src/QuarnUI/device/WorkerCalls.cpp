/*
 * Runs each library call in a helper process and talks to it over one end of a Unix socket pair.
 * EnsureStarted spawns the helper with its end as descriptor 3 and the ports folder in its
 * environment. Call first lets Reopen restore the last successful Open in a fresh helper, then
 * Exchange sends the request and answers progress messages until the answer comes. When the helper
 * goes or answers wrongly, Bury closes the socket and reaps it, so the next call starts anew; Drop
 * does the same without waiting. pid and socketFd are atomics that CancelPendingCall and Abandon
 * read from other threads, while fd and the port state belong to the link's thread.
 */
#include "WorkerCalls.h"

#include "DebugLog.h"
#include "LinkWire.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process's own environment, copied into the helper's.
extern char** environ;

namespace {

// How long a helper that was let go may take to give its port back before
// it is killed.
constexpr int kFarewellMs = 5000;
// How long a helper whose end of the socket has closed may take to end.
constexpr int kBuryMs = 500;

// The helper's end of the socket, in the helper.
constexpr int kHelperFd = 3;

// Waits for `child` to end (it was told to, by its end of the socket
// closing), and kills it when it takes too long; on a thread of its own,
// so that nobody waits for it.
void Reap(pid_t child) {
    // Polls every 20 ms, so up to 250 times within kFarewellMs, before the kill.
    std::thread([child] {
        for (int waited = 0; waited < kFarewellMs; waited += 20) {
            const pid_t done = ::waitpid(child, nullptr, WNOHANG);
            // A waitpid error other than EINTR, such as a child already reaped, also ends the
            // wait; only an interrupted call is tried again.
            if (done == child || (done < 0 && errno != EINTR)) {
                return;
            }
            ::usleep(20 * 1000);
        }
        ::kill(child, SIGKILL);
        // The blocking wait after SIGKILL reaps the child so it leaves no zombie.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

WorkerCalls::WorkerCalls() = default;

// Drop does not wait, so destroying the object never blocks on the helper.
WorkerCalls::~WorkerCalls() {
    Drop();
}

void WorkerCalls::SetPortsFolder(const QString& folder) {
    // EnsureStarted copies the folder under the same lock, so a folder set from another thread is
    // read whole.
    const std::lock_guard<std::mutex> lock(configMutex);
    portsFolder = folder;
}

QString WorkerCalls::ProgramPath() {
    // A value set here is returned as it is, without checking that a program is there.
    const QByteArray chosen = qgetenv("QUARN_LINK_WORKER");
    if (!chosen.isEmpty()) {
        return QString::fromLocal8Bit(chosen);
    }
    const QString here = QCoreApplication::applicationDirPath();
    // The place beside the program is tried before the installed one; the first executable regular
    // file wins.
    const QStringList places = {here + QStringLiteral("/quarnui-link"),
                                here + QStringLiteral("/" QUARN_LINK_WORKER_FROM_BINDIR)};
    for (const QString& place : places) {
        const QFileInfo program(place);
        if (program.isFile() && program.isExecutable()) {
            return program.absoluteFilePath();
        }
    }
    return QString();
}

bool WorkerCalls::EnsureStarted() {
    // fd is non-negative only while a helper runs; Bury and Drop set it back to -1.
    if (fd >= 0) {
        return true;
    }
    const QString program = ProgramPath();
    if (program.isEmpty()) {
        quarnDebug("The device helper quarnui-link is not installed beside the program\n");
        return false;
    }
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of any program started later; only the dup2 below makes the
    // helper's end survive its exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    // The environment of this process, with the helper's own port map.
    QString folder;
    {
        const std::lock_guard<std::mutex> lock(configMutex);
        folder = portsFolder;
    }
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // With a folder set, every inherited TRELM_PORTS= entry (12 characters compared) is left
        // out and one new entry added; without a folder the environment passes unchanged.
        if (folder.isEmpty() || std::strncmp(*entry, "TRELM_PORTS=", 12) != 0) {
            variables.emplace_back(*entry);
        }
    }
    if (!folder.isEmpty()) {
        variables.push_back("TRELM_PORTS=" + folder.toLocal8Bit().toStdString());
    }
    // envp points into the strings of variables, which must live until posix_spawn returns.
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const std::string path = program.toLocal8Bit().toStdString();
    std::string fdArgument = std::to_string(kHelperFd);
    // A writable array, because argv holds char* and a string literal is const.
    char fdOption[] = "--fd";
    // The helper runs as: program --fd 3.
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), fdOption, fdArgument.data(),
                               nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto another number clears close-on-exec for the helper's end.
    posix_spawn_file_actions_adddup2(&actions, ends[1], kHelperFd);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The actions are freed and the parent's copy of the helper's end closed whether or not the
    // spawn worked, so only the helper holds that end and its exit closes the stream for the link.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        quarnDebug("Cannot start the device helper %s: %s\n", path.c_str(), std::strerror(spawned));
        return false;
    }
    // helperHasPort is false for a new helper, so the next Call reopens the last port in it first.
    fd = ends[0];
    socketFd.store(fd);
    pid.store(child);
    helperHasPort = false;
    return true;
}

void WorkerCalls::Drop() {
    // exchange takes the pid just once, so a later Drop or Bury finds nothing left to reap or
    // kill.
    const pid_t child = pid.exchange(0);
    // Other threads reach the socket only through socketFd, which is cleared before the descriptor
    // is closed.
    socketFd.store(-1);
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // The reap runs on its own detached thread, so this returns at once.
    if (child > 0) {
        Reap(child);
    }
}

void WorkerCalls::Bury() {
    const pid_t child = pid.exchange(0);
    socketFd.store(-1);
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (child <= 0) {
        return;
    }
    // Polls every 5 ms, up to 100 times, so the link's thread waits at most about half a second
    // before the kill.
    for (int waited = 0; waited < kBuryMs; waited += 5) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            return;
        }
        ::usleep(5 * 1000);
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<QByteArray> WorkerCalls::Exchange(const QByteArray& request,
                                                const Progress* progress) {
    if (!EnsureStarted()) {
        return std::nullopt;
    }
    // A failed send means the helper is gone; it is buried so that the next call starts another.
    if (!LinkWire::Send(fd, request)) {
        Bury();
        return std::nullopt;
    }
    for (;;) {
        // A failed receive gives no message and no kind, which falls into the Bury below.
        std::optional<QByteArray> message = LinkWire::Receive(fd);
        const std::optional<LinkWire::Kind> kind =
            message ? LinkWire::KindOf(*message) : std::nullopt;
        // Only an Answer ends the loop; any number of progress messages may come before it.
        if (kind == LinkWire::Kind::Answer) {
            return message;
        }
        int total = 0;
        int done = 0;
        if (kind != LinkWire::Kind::Progress || !LinkWire::ReadProgress(*message, total, done)) {
            // The helper has gone (or says what it must not): it is let go,
            // and the next call starts another.
            Bury();
            return std::nullopt;
        }
        // Without a callback, or with an empty one, the helper is always told to go on; otherwise
        // the callback's return value is sent back.
        const bool goOn = progress == nullptr || !*progress || (*progress)(total, done);
        if (!LinkWire::Send(fd, LinkWire::GoOnMessage(goOn))) {
            Bury();
            return std::nullopt;
        }
    }
}

LinkCalls::CallResult WorkerCalls::Failed() {
    // The port-not-opened result stands for a call that never ran, since the helper's port closes
    // with it.
    CallResult call;
    call.result = TRELM_ERROR_COMPORT_NOT_OPENED;
    call.deviceError = TRELM_DEVICE_ERROR_MAX_ERROR;
    return call;
}

bool WorkerCalls::Reopen(CallResult& failure) {
    // Nothing to restore when no Open is wanted, or when the running helper already holds that
    // port.
    if (!portWanted || (fd >= 0 && helperHasPort)) {
        return true;
    }
    OpenResult open;
    // The open goes through Exchange rather than Call, so Reopen does not call itself.
    const std::optional<QByteArray> message =
        Exchange(LinkWire::OpenRequest(openPort, openMode), nullptr);
    // A lost helper or an unreadable answer gives the Failed answer; a refused open passes the
    // library's own result on.
    if (!message || !LinkWire::ReadAnswer(*message, open)) {
        failure = Failed();
        return false;
    }
    if (!open.call.Ok()) {
        failure = open.call;
        return false;
    }
    helperHasPort = true;
    return true;
}

template <typename Answer>
Answer WorkerCalls::Call(const QByteArray& request, const Progress* progress) {
    Answer answer;
    CallResult reopen;
    if (!Reopen(reopen)) {
        // if constexpr fits the failure into each answer's shape: a CallResult is the result
        // itself, a Listing carries its fields flat, the others hold it in call.
        if constexpr (std::is_same_v<Answer, CallResult>) {
            answer = reopen;
        } else if constexpr (std::is_same_v<Answer, Listing>) {
            answer.result = reopen.result;
            answer.deviceError = reopen.deviceError;
            answer.linkStatus = reopen.linkStatus;
        } else {
            answer.call = reopen;
        }
        return answer;
    }
    const std::optional<QByteArray> message = Exchange(request, progress);
    // A message that came but cannot be read as this Answer means the helper said what it must
    // not, so it is buried here; when Exchange returned nothing it has buried it already.
    if (!message || !LinkWire::ReadAnswer(*message, answer)) {
        if (message) {
            Bury();
        }
        // The answer is reset first so that fields of a half-read answer do not stay beside the
        // failure.
        answer = Answer();
        if constexpr (std::is_same_v<Answer, CallResult>) {
            answer = Failed();
        } else if constexpr (std::is_same_v<Answer, Listing>) {
            // linkStatus keeps its default in this case.
            answer.result = Failed().result;
            answer.deviceError = Failed().deviceError;
        } else {
            answer.call = Failed();
        }
    }
    return answer;
}

LinkCalls::OpenResult WorkerCalls::Open(std::uint32_t port, const QByteArray& mode) {
    // An open replaces whatever was open before.
    portWanted = false;
    // portWanted is cleared before the call, so Reopen inside Call does not first restore the old
    // port in a new helper, and a failed open leaves no port wanted.
    OpenResult open = Call<OpenResult>(LinkWire::OpenRequest(port, mode), nullptr);
    if (open.call.Ok()) {
        portWanted = true;
        helperHasPort = true;
        // Port 0 lets the helper find a port; when it reports one, say 4, a later helper reopens 4
        // instead of searching again; otherwise 0 is kept.
        openPort = port == 0 && open.foundPortKnown ? open.foundPort : port;
        openMode = mode;
    }
    return open;
}

LinkCalls::Listing WorkerCalls::ReadListing(bool extended) {
    // The flag travels as the number 1 or 0, with an empty name.
    return Call<Listing>(
        LinkWire::NameRequest(LinkWire::Kind::ReadListing, QByteArray(), extended ? 1 : 0),
        nullptr);
}

LinkCalls::ExistsResult WorkerCalls::FileExists(const QByteArray& deviceName) {
    return Call<ExistsResult>(LinkWire::NameRequest(LinkWire::Kind::FileExists, deviceName, 1),
                              nullptr);
}

LinkCalls::CallResult WorkerCalls::DeleteFile(const QByteArray& deviceName, bool readOnly) {
    // readOnly travels as the number 1 or 0.
    return Call<CallResult>(
        LinkWire::NameRequest(LinkWire::Kind::DeleteFile, deviceName, readOnly ? 1 : 0), nullptr);
}

LinkCalls::CallResult WorkerCalls::CopyToDevice(const QByteArray& localPath,
                                                std::uint32_t attributes,
                                                const Progress& progress) {
    // The local path goes as the name and the attributes as the number; the progress callback is
    // passed so the copy can be stopped from it.
    return Call<CallResult>(
        LinkWire::NameRequest(LinkWire::Kind::CopyToDevice, localPath, attributes), &progress);
}

LinkCalls::CallResult WorkerCalls::CopyFromDevice(const QByteArray& deviceName,
                                                  const QByteArray& localPath,
                                                  const Progress& progress) {
    return Call<CallResult>(
        LinkWire::PairRequest(LinkWire::Kind::CopyFromDevice, deviceName, localPath), &progress);
}

LinkCalls::StatisticsResult WorkerCalls::GetStatistics() {
    return Call<StatisticsResult>(LinkWire::Request(LinkWire::Kind::Statistics), nullptr);
}

void WorkerCalls::Release() {
    // Cleared first, so no helper started later reopens the port.
    portWanted = false;
    // A helper that does not run holds no port.
    if (fd >= 0) {
        // portWanted is already false, so Reopen inside Call opens nothing just to release it; the
        // answer is not looked at.
        Call<CallResult>(LinkWire::Request(LinkWire::Kind::Release), nullptr);
        helperHasPort = false;
    }
}

void WorkerCalls::CancelPendingCall() {
    // Only the atomic pid is read, so any thread may call this; nothing is sent when no helper
    // runs.
    const pid_t child = pid.load();
    if (child > 0) {
        ::kill(child, SIGUSR1);
    }
}

bool WorkerCalls::Abandon() {
    const pid_t child = pid.load();
    const int end = socketFd.load();
    // With no helper or no socket there is nothing to end; the answer is true in every case.
    if (child <= 0 || end < 0) {
        return true;
    }
    ::kill(child, SIGTERM);
    // The link's read of the answer ends at once.
    ::shutdown(end, SHUT_RDWR);
    return true;
}
