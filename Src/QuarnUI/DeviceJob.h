#pragma once

#include "Prompter.h"
#include "TransferCheck.h"

#include <QObject>
#include <QString>

#include <functional>

class DeviceLink;
class DeviceSession;
class LanguageReader;

// One piece of device work that a user started: a copy of several files, a
// delete of several rows, a listing, the connection. A job is given plain
// values when it is made (names, paths, sizes, marks), never the cells of a
// list, and runs its library calls one after the other through the
// session's device link. The session decides when it may start (Start) and
// takes it over; it deletes the job once it has ended.
//
// A job ends exactly once, whatever happens: done, failed with the library's
// result code, or cancelled (by the user, by a No to its question, or because
// the job was deleted before it ended). Finished tells how.
class DeviceJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Failed, Cancelled };

    // Shows a question or notice during the job and answers the button
    // pressed (the Prompter's answers).
    using Ask = std::function<int(const QString& text, const QString& caption, Prompter::Icon icon,
                                  Prompter::Buttons buttons)>;

    DeviceJob(DeviceSession& session, QObject* parent = nullptr);
    ~DeviceJob() override;

    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    // Questions and notices go here; without it, to the current Prompter
    // without a parent window.
    void SetAsk(Ask ask) { this->ask = std::move(ask); }

    // Runs the job; called by the session once no other device work runs.
    void Begin();
    // Ends the job without running it (the port could not be opened again).
    void FailBeforeBegin(int result);
    // The user cancels: a copy stops at its next packet and no further
    // request is sent. When the device keeps the call waiting, the session
    // stops it (see DeviceSession::Stop).
    void Cancel();

    bool IsCancelled() const { return cancelled; }
    bool IsFinished() const { return finished; }
    Outcome GetOutcome() const { return outcome; }
    int Result() const { return result; }
    // Whether the job opens the port itself (the connection), rather than
    // needing an open port.
    virtual bool OpensPort() const { return false; }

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
    int AskUser(const QString& text, const QString& caption, Prompter::Icon icon,
                Prompter::Buttons buttons);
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
    DeviceSession& Session() const { return session; }

private:
    DeviceSession& session;
    Ask ask;
    bool cancelled = false;
    bool finished = false;
    Outcome outcome = Outcome::Cancelled;
    int result = 0;
};
