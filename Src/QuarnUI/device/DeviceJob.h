#pragma once

#include "MessageKinds.h"
#include "TransferCheck.h"

#include <QObject>
#include <QString>

#include <functional>

class DeviceLink;
class JobHost;

// One piece of device work that a user started: a copy of several files, a
// delete of several rows, a listing, the statistics, a port probe, the
// connection. A job is given plain values when it is made (names, paths,
// sizes, marks), never the cells of a list, and runs its library calls one
// after the other through the session's device link. The session (its
// JobHost) decides when it may start and takes it over; it deletes the job
// once it has ended.
//
// A job ends exactly once: done, failed with the library's result code, or
// cancelled (by the user, by a No to its question, or because it was refused
// or abandoned). Finished tells how, always while the whole job still exists,
// so a listener may read what the job found. A job deleted before it ended
// tells its host but no listener.
class DeviceJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Failed, Cancelled };

    // Shows a question or notice during the job and answers the button
    // pressed (a MessageKinds::Answer).
    using Ask = std::function<int(const QString& text, const QString& caption,
                                  MessageKinds::Icon icon, MessageKinds::Buttons buttons)>;

    DeviceJob(JobHost& host, QObject* parent = nullptr);
    ~DeviceJob() override;

    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    // Questions and notices go here. Without it nobody is asked: a notice
    // is taken as read, a question as answered No.
    void SetAsk(Ask ask) { this->ask = std::move(ask); }

    // Runs the job; called by the session once no other device work runs.
    void Begin();
    // Ends the job without running it (the port could not be opened again).
    void FailBeforeBegin(int result);
    // Ends the job as cancelled without running it, or stops it where it
    // is: it was refused, or the session is going.
    void Abandon();
    // The user cancels: a copy stops at its next packet and no further
    // request is sent. When the device keeps the call waiting, the session
    // stops it (see DeviceSession::Stop).
    void Cancel();

    bool IsCancelled() const { return cancelled; }
    bool IsFinished() const { return finished; }
    Outcome GetOutcome() const { return outcome; }
    int Result() const { return result; }
    // Whether the job needs the port open: the session opens it again first
    // when it was released. Not the connection (it opens the port itself)
    // nor a port probe.
    virtual bool NeedsOpenPort() const { return true; }
    // Whether the job is the connection (opening the port and the start-up
    // query).
    virtual bool IsConnection() const { return false; }

signals:
    // The progress of the file under way, as the library reports it.
    void Progress(int total, int done);
    void Finished(DeviceJob::Outcome outcome, int result);

protected:
    virtual void Run() = 0;
    // The job ends without running, with `result`; before Finished.
    virtual void NotRun(int result) { Q_UNUSED(result); }
    // Ends the job; every later call does nothing.
    void Finish(Outcome outcome, int result = 0);
    // Asks through the job's Ask.
    int AskUser(const QString& text, const QString& caption, MessageKinds::Icon icon,
                MessageKinds::Buttons buttons);
    DeviceLink& Link() const;
    // Ends a run of files: how, the library's result, and why the file
    // under way was not copied. A job that copies a run of files keeps its
    // list of what was not copied here; the default only finishes.
    virtual void End(Outcome outcome, int result, TransferCheck::NotCopied::Why why);
    // Before item `next` of a run of `count`: true when it may start.
    // Otherwise the run has ended: done after the last item, or cancelled
    // when the user cancelled between two files, before the next is touched.
    bool MayStartItem(qsizetype next, qsizetype count);
    // How the copy of one file of a run went on: `result` is the library's.
    // Copied (TRELM_OK), the run goes on with `goOn`, unless a cancel came
    // during the file's last packet, too late for the library: the file is
    // whole and the run ends as cancelled. Otherwise the run ends (End),
    // cancelled or refused.
    void AfterFile(int result, const std::function<void()>& goOn);
    JobHost& Host() const { return host; }

private:
    JobHost& host;
    Ask ask;
    bool cancelled = false;
    bool finished = false;
    Outcome outcome = Outcome::Cancelled;
    int result = 0;
};
