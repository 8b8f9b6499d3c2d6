/*
 * Drives one job from its start to its single end. Begin runs the derived Run unless the job was
 * cancelled first. FailBeforeBegin, Abandon, MayStartItem, AfterFile and End all end in Finish,
 * whose finished flag turns every later call into nothing. Finish tells the host through JobEnded
 * before it emits Finished. Cancel only sets the flag, asks the link to cancel and tells the host,
 * and the job ends when its running call answers.
 */
#include "DeviceJob.h"

#include "DeviceLink.h"
#include "JobHost.h"

DeviceJob::DeviceJob(JobHost& host, QObject* parent) : QObject(parent), host(host) {}

DeviceJob::~DeviceJob() {
    // Finished is not emitted from here: the derived part is gone, and a
    // listener could read what no longer exists. The host still learns that
    // the job is over.
    if (!finished) {
        finished = true;
        host.JobEnded(*this);
    }
}

void DeviceJob::Begin() {
    if (finished) {
        return;
    }
    // A job cancelled while it waited for the port to reopen ends here without running, with the
    // default result 0.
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

void DeviceJob::Abandon() {
    cancelled = true;
    // Finish's own check makes a repeated Abandon only set the cancelled flag again.
    Finish(Outcome::Cancelled, TRELM_ERROR_FILE_TRANSFER_CANCELLED);
}

void DeviceJob::Cancel() {
    if (finished || cancelled) {
        return;
    }
    cancelled = true;
    Link().RequestCancel();
    host.JobCancelled(*this);
}

void DeviceJob::Finish(Outcome how, int code) {
    if (finished) {
        return;
    }
    // The flag is set before the host is told, so a Cancel or Finish reached from JobEnded or from
    // a Finished listener returns at once.
    finished = true;
    outcome = how;
    result = code;
    host.JobEnded(*this);
    emit Finished(how, code);
}

int DeviceJob::AskUser(const QString& text, const QString& caption, MessageKinds::Icon icon,
                       MessageKinds::Buttons buttons) {
    if (ask) {
        return ask(text, caption, icon, buttons);
    }
    // With no Ask set, a YesNo question answers No and every other set of buttons answers Ok.
    return buttons == MessageKinds::Buttons::YesNo ? MessageKinds::No : MessageKinds::Ok;
}

DeviceLink& DeviceJob::Link() const {
    return host.Link();
}

void DeviceJob::End(Outcome how, int code, TransferCheck::NotCopied::Why why) {
    Q_UNUSED(why);
    Finish(how, code);
}

bool DeviceJob::MayStartItem(qsizetype next, qsizetype count) {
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
