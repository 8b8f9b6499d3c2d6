/*
 * Carries one device job from start to end: Begin runs it unless a cancel came first,
 * FailBeforeBegin and the destructor end it without running it, and MayStartItem and AfterFile
 * decide between two files whether a run goes on. Every path leads to Finish, which tells the
 * session (JobEnded) before emitting Finished.
 */
#include "DeviceJob.h"

#include "DeviceLink.h"
#include "DeviceSession.h"

DeviceJob::DeviceJob(DeviceSession& session, QObject* parent) : QObject(parent), session(session) {}

DeviceJob::~DeviceJob() {
    // A job deleted before its end still ends, as cancelled.
    Finish(Outcome::Cancelled);
}

void DeviceJob::Begin() {
    if (finished) {
        return;
    }
    // A cancel that came while the job waited for the session ends it as cancelled, with Run never
    // called.
    if (cancelled) {
        Finish(Outcome::Cancelled);
        return;
    }
    Run();
}

void DeviceJob::FailBeforeBegin(int code) {
    if (finished) {
        return;
    }
    NotRun(code);
    Finish(Outcome::Failed, code);
}

void DeviceJob::Cancel() {
    if (finished || cancelled) {
        return;
    }
    // The flag stops a run between files; the link's request stops the file under way at its next
    // packet.
    cancelled = true;
    Link().RequestCancel();
    session.JobCancelled(*this);
}

void DeviceJob::Finish(Outcome how, int code) {
    if (finished) {
        return;
    }
    // Set before JobEnded and Finished, so the destructor's own Finish call, or any later one,
    // returns at once.
    finished = true;
    outcome = how;
    result = code;
    session.JobEnded(*this);
    emit Finished(how, code);
}

int DeviceJob::AskUser(const QString& text, const QString& caption, Prompter::Icon icon,
                       Prompter::Buttons buttons) {
    if (ask) {
        return ask(text, caption, icon, buttons);
    }
    return Prompter::Current().Message(nullptr, text, caption, icon, buttons);
}

DeviceLink& DeviceJob::Link() const {
    return session.Link();
}

void DeviceJob::End(Outcome how, int code, TransferCheck::NotCopied::Why why) {
    Q_UNUSED(why);
    Finish(how, code);
}

bool DeviceJob::MayStartItem(qsizetype next, qsizetype count) {
    // With count 3, next values 0 to 2 may start unless cancelled; next 3 ends the run as Done.
    if (next >= count) {
        Finish(Outcome::Done);
        return false;
    }
    if (cancelled) {
        End(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED,
            TransferCheck::NotCopied::Why::NotReached);
        return false;
    }
    return true;
}

void DeviceJob::AfterFile(int code, const std::function<void()>& goOn) {
    using Why = TransferCheck::NotCopied::Why;
    if (code == TRELM_OK) {
        if (cancelled) {
            End(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED, Why::NotReached);
        } else {
            goOn();
        }
    } else if (code == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
        End(Outcome::Cancelled, code, Why::Cancelled);
    } else {
        End(Outcome::Failed, code, Why::Refused);
    }
}
