#pragma once

#include "FileList.h"

#include "DeleteDeviceFilesJob.h"
#include "DeviceLink.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class DeviceExport;

// The left pane of the main window: the files of the connected device. It
// shows what a listing of the device found (ShowListing), asks for the files
// to be deleted (the Delete key or the context menu: DeleteRequested, which
// the window's device work answers after the question) and for the copy to
// the local folder (the Right arrow key). It does no device work itself.
class TargetFileList : public FileList {
    Q_OBJECT
public:
    // Load's answer for a device that has no files.
    static constexpr int NoFiles = 999;
    // Column 0 also holds the device's own bytes of the file name.
    static constexpr int DeviceNameRole = Qt::UserRole + 2;

    using Listing = DeviceLink::Listing;

    explicit TargetFileList(QWidget* parent = nullptr);

    // The files of `rows` as a delete takes them: name, the device's own
    // bytes of it, read-only mark.
    QList<DeleteDeviceFilesJob::Item> FilesOf(const QList<int>& rows) const;

    // A drag of the selected rows; a file manager that takes it gets the
    // files of the export `exporter` makes for the rows named (see
    // DeviceDragData and DeviceExport).
    using Exporter = std::function<DeviceExport*(const QStringList& names)>;
    void SetExporter(Exporter exporter) { this->exporter = std::move(exporter); }
    QMimeData* DragData() const override;
    // The two device-information values of the last listing that reached
    // the device; unknown (false) before.
    bool DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const;

    // Shows `listing`: one row per record, the last record at the top; tells
    // the owner and answers 0 when the device's files are listed, NoFiles
    // when it answered and has none, otherwise the library result of the
    // failed call.
    int ShowListing(const Listing& listing);

signals:
    // The user asked to delete these files (the Delete key or the context
    // menu) and confirmed the question.
    void DeleteRequested(const QList<DeleteDeviceFilesJob::Item>& files);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void DeleteSelectedFiles() override;
    // Device files may be copied or moved out: a move takes the export's
    // copy away, never the device file.
    Qt::DropActions DragActions() const override;
    void DragEnded(QMimeData* data, Qt::DropAction action) override;

private:
    Exporter exporter;
    // The export of the drag under way.
    mutable QPointer<DeviceExport> dragExport;
    bool infoKnown = false;
    std::uint32_t infoValue1 = 0;
    std::uint32_t infoValue2 = 0;
};
