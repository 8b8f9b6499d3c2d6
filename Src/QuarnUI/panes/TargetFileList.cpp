#include "TargetFileList.h"

#include "DeviceDragData.h"
#include "DeviceExport.h"

#include "ByteSize.h"
#include "DateText.h"
#include "DebugLog.h"
#include "TextKeys.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstring>

namespace {

// The record's file name; the device's name field need not end in a zero.
QByteArray RecordName(const TRELM_FILE_INFO& record) {
    return QByteArray(record.FileName,
                      static_cast<qsizetype>(strnlen(record.FileName, sizeof(record.FileName))));
}

} // namespace

TargetFileList::TargetFileList(QWidget* parent) : FileList(parent) {
    notifyMessage = MainWindowMessages::UM_DEVICE_LIST_STATE;
}

QMimeData* TargetFileList::DragData() const {
    const QStringList names = SelectedNames();
    if (names.isEmpty()) {
        return nullptr;
    }
    dragExport = exporter ? exporter(names) : nullptr;
    return new DeviceDragData(names, dragExport);
}

Qt::DropActions TargetFileList::DragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

void TargetFileList::DragEnded(QMimeData* /*data*/, Qt::DropAction action) {
    // Told through the export, which outlives the drag's data.
    if (!dragExport.isNull()) {
        dragExport->DragEnded(action);
    }
    dragExport = nullptr;
}

bool TargetFileList::DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const {
    value1 = infoValue1;
    value2 = infoValue2;
    return infoKnown;
}

int TargetFileList::ShowListing(const Listing& listing) {
    fileCount = 0;
    DeleteAllRows();
    infoKnown = listing.deviceAnswered;
    infoValue1 = listing.infoValue1;
    infoValue2 = listing.infoValue2;
    if (!listing.deviceAnswered) {
        NotifyOwner(0);
        return static_cast<int>(listing.result);
    }
    if (!listing.listed) {
        NotifyOwner(1);
        return static_cast<int>(listing.result);
    }
    if (listing.count == 0) {
        NotifyOwner(1);
        return NoFiles;
    }
    fileCount = static_cast<int>(listing.count);
    quarnDebug("Loading target files\n");

    // Each record goes to the top, so the rows end in reverse device order.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(listing.records.size()));
    for (auto record = listing.records.rbegin(); record != listing.records.rend(); ++record) {
        const QByteArray name = RecordName(*record);
        const TRELM_SYSTEMTIME& created = record->CreationTime;
        RowTexts texts;
        // Device names are 8.3 ASCII; Latin-1 keeps any other byte as it is.
        texts.name = QString::fromLatin1(name);
        texts.itemData = record->ReportedSize;
        texts.size = ByteSize::Format(record->ReportedSize);
        texts.date = DateText::FromCalendar(created.wYear, created.wMonth, created.wDay,
                                            created.wHour, created.wMinute, created.wSecond);
        if (record->Attr & 1u) {
            texts.attributes += u'r';
        }
        if (record->Attr & 2u) {
            texts.attributes += u'h';
        }
        QTreeWidgetItem* row = MakeRow(texts);
        row->setData(0, DeviceNameRole, name);
        rows.append(row);
    }
    insertTopLevelItems(0, rows);
    NotifyOwner(1);
    return static_cast<int>(listing.result);
}

void TargetFileList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelectedFiles();
    } else if (event->key() == Qt::Key_Right && Owner() != nullptr) {
        Owner()->CopyFromDevice();
    }
    FileList::keyPressEvent(event);
}

void TargetFileList::DeleteSelectedFiles() {
    // One device operation at a time: while another one runs, the key is
    // refused with the system's beep rather than queued behind a question.
    if (Owner() != nullptr && Owner()->DeviceBusy()) {
        QApplication::beep();
        return;
    }
    const QList<int> selected = SelectedRows();
    if (!ConfirmDelete(selected)) {
        return;
    }
    // The rows as they are now; the list may be rebuilt while the device
    // deletes.
    emit DeleteRequested(FilesOf(selected));
}

QList<DeleteDeviceFilesJob::Item> TargetFileList::FilesOf(const QList<int>& rows) const {
    QList<DeleteDeviceFilesJob::Item> files;
    for (int row : rows) {
        const QTreeWidgetItem* item = topLevelItem(row);
        if (item == nullptr) {
            continue;
        }
        DeleteDeviceFilesJob::Item file;
        file.name = item->text(0);
        file.deviceName = item->data(0, DeviceNameRole).toByteArray();
        if (file.deviceName.isEmpty()) {
            file.deviceName = file.name.toLatin1();
        }
        file.readOnly = item->text(3).contains(u'r');
        files.append(file);
    }
    return files;
}
