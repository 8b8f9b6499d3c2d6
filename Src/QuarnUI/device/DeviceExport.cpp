/*
 * Handles the files of one drag's export. Request starts the device job through the starter,
 * Attach connects the job's end to OnJobFinished, and DragEnded records how the drag ended. The
 * job may end before or after the drag, so each of those two paths checks the state the other
 * left. A failure waits until both are over (ReportWhenOver). A static pointer keeps the latest
 * export for Current, and static helpers name the export folders and clean them up.
 */
#include "DeviceExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char kFolderPrefix[] = "quarnloader-";

} // namespace

QPointer<DeviceExport> DeviceExport::latest;

DeviceExport::DeviceExport(const QList<CopyFromDeviceJob::Item>& items, const QString& folder,
                           Starter starter, QObject* parent)
    : QObject(parent), items(items), folder(folder), starter(std::move(starter)) {
    // Only the latest drag is asked for its files; an earlier export that
    // is not running any more has nothing left to hand out.
    if (!latest.isNull() && latest->state != State::Running) {
        latest->deleteLater();
    }
    latest = this;
}

DeviceExport::~DeviceExport() = default;

DeviceExport* DeviceExport::Current() {
    return latest.data();
}

QString DeviceExport::FolderTemplate() {
    // Example: with process id 4321 the template ends in quarnloader-4321-XXXXXX, and
    // QTemporaryDir replaces the X's with random characters.
    return QDir::tempPath() + u'/' + QLatin1String(kFolderPrefix) +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

int DeviceExport::RemoveStaleFolders() {
    // The captured digits are the process id in the folder's name. The part after the next dash
    // must be non-empty and hold no slash.
    static const QRegularExpression name(QLatin1String(kFolderPrefix) +
                                         QStringLiteral("([0-9]+)-[^/]+$"));
    const QDir temp(QDir::tempPath());
    int removed = 0;
    for (const QFileInfo& entry :
         temp.entryInfoList({QLatin1String(kFolderPrefix) + u'*'}, QDir::Dirs | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(entry.fileName());
        // Names that do not match, symbolic links and folders owned by other users are left alone.
        if (!match.hasMatch() || entry.isSymLink() || entry.ownerId() != ::getuid()) {
            continue;
        }
        bool ok = false;
        const qint64 pid = match.captured(1).toLongLong(&ok);
        // A process that still exists (or that this user may not signal)
        // keeps its folder.
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid() ||
            ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        if (QDir(entry.filePath()).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

QByteArray DeviceExport::UriList() const {
    QByteArray list;
    for (const QUrl& url : urls) {
        // Each URL ends with CR LF, as text/uri-list requires.
        list += url.toEncoded() + "\r\n";
    }
    return list;
}

void DeviceExport::Request() {
    // Only the first request of a drag that is still active starts the export. Requests made while
    // it runs or after it has ended change nothing.
    if (state != State::NotStarted || !dragActive) {
        return;
    }
    // Running is set before the starter is called, so a request that arrives during the call
    // returns at once.
    state = State::Running;
    if (!starter || !starter(*this)) {
        // No device work may start now: the file manager gets nothing.
        state = State::Failed;
        emit Finished(false);
    }
}

void DeviceExport::Attach(CopyFromDeviceJob* attached) {
    job = attached;
    connect(attached, &DeviceJob::Finished, this, &DeviceExport::OnJobFinished);
}

void DeviceExport::OnJobFinished(DeviceJob::Outcome outcome, int result) {
    // A job that has gone (the QPointer is null) counts as not done, so the export fails with no
    // files.
    if (outcome == DeviceJob::Outcome::Done && job != nullptr) {
        for (const QString& path : job->Made()) {
            urls.append(QUrl::fromLocalFile(path));
        }
        state = State::Complete;
        // If the drag already ended without a drop, the files are removed at once. That also turns
        // the state to Failed, so Finished reports false.
        if (!dragActive && !dropped) {
            RemoveFiles();
        }
        emit Finished(state == State::Complete);
        return;
    }
    state = State::Failed;
    // Only a failure is kept for reporting; a cancel ends the export without a later Failed
    // signal.
    if (outcome == DeviceJob::Outcome::Failed) {
        failurePending = true;
        failure = result;
        if (job != nullptr) {
            notCopied = job->NotCopied();
        }
    }
    emit Finished(false);
    ReportWhenOver();
}

void DeviceExport::DragEnded(Qt::DropAction action) {
    dragActive = false;
    // Any action other than IgnoreAction counts as a drop.
    dropped = action != Qt::IgnoreAction;
    if (!dropped) {
        // Not dropped anywhere: what the export made or makes is not wanted.
        if (state == State::Running && job != nullptr) {
            job->Cancel();
        } else if (state == State::Complete) {
            RemoveFiles();
        }
    }
    ReportWhenOver();
}

void DeviceExport::ReportWhenOver() {
    // Failed is emitted at most once, and only when the drag is no longer active, whichever of
    // OnJobFinished and DragEnded comes last.
    if (failurePending && !dragActive) {
        failurePending = false;
        emit Failed(failure, notCopied);
    }
}

void DeviceExport::RemoveFiles() {
    for (const QUrl& url : std::as_const(urls)) {
        QFile::remove(url.toLocalFile());
    }
    urls.clear();
    // After removal the export is Failed, so it has nothing left to hand out.
    state = State::Failed;
}
