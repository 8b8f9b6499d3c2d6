#pragma once

#include "CopyFromDeviceJob.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

// The files of one drag of device rows out to a file manager.
//
// A file manager asks for the dragged files (text/uri-list) while the drag
// is held over it, to decide whether it takes the drop, and once more or
// not at all when it is dropped; it copies or moves them right after the
// drop. So the files must be whole before the file manager gets their
// names. The first time it asks, the export reads the files from the device
// into a folder of the program's own (a CopyFromDeviceJob in export mode,
// with the progress window and Cancel); on X11 the file manager's request is
// answered only when that has ended (see DropRequestHold), elsewhere the
// names are handed out once the files are there. A run that failed or was
// cancelled hands out nothing, and its failure is shown once the drag is
// over. A drag that ends without a drop removes what the export made.
// Nothing here refers to the drag's data, which the window system may
// delete at any time.
class DeviceExport : public QObject {
    Q_OBJECT

public:
    enum class State { NotStarted, Running, Complete, Failed };
    // Makes the job for the export, hands it to Attach and starts it; false
    // when no device work may start now.
    using Starter = std::function<bool(DeviceExport& exporting)>;

    DeviceExport(const QList<CopyFromDeviceJob::Item>& items, const QString& folder,
                 Starter starter, QObject* parent = nullptr);
    ~DeviceExport() override;

    // The export of the latest drag of device rows; nullptr when there is
    // none or it has gone.
    static DeviceExport* Current();
    // The template of the program's folder for exports (QTemporaryDir): in
    // the temporary folder, named after the program and its process.
    static QString FolderTemplate();
    // Removes the export folders of this user that a process of the program
    // left behind when it was killed (the process no longer exists).
    // Answers how many it removed.
    static int RemoveStaleFolders();

    const QList<CopyFromDeviceJob::Item>& Items() const { return items; }
    QString Folder() const { return folder; }
    State GetState() const { return state; }
    // The files made, once complete.
    QList<QUrl> Urls() const { return urls; }
    // The same as the bytes of a text/uri-list.
    QByteArray UriList() const;

    // The files are asked for: starts the export unless it runs or ran.
    void Request();
    // The job that runs the export (made by the starter, before it starts).
    void Attach(CopyFromDeviceJob* job);
    // The drag has ended with `action` (Qt::IgnoreAction: not dropped).
    void DragEnded(Qt::DropAction action);
    bool DragActive() const { return dragActive; }

signals:
    // The export ended: complete or not.
    void Finished(bool complete);
    // A failed export, told once the drag is over: the job's result and
    // what it did not copy.
    void Failed(int result, const QList<TransferCheck::NotCopied>& notCopied);

private:
    void OnJobFinished(DeviceJob::Outcome outcome, int result);
    void ReportWhenOver();
    void RemoveFiles();

    QList<CopyFromDeviceJob::Item> items;
    QString folder;
    Starter starter;
    State state = State::NotStarted;
    QPointer<CopyFromDeviceJob> job;
    QList<QUrl> urls;
    bool dragActive = true;
    bool dropped = false;
    // A failure waits here until the drag is over.
    bool failurePending = false;
    int failure = 0;
    QList<TransferCheck::NotCopied> notCopied;

    static QPointer<DeviceExport> latest;
};
