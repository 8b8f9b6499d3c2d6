/*
 * Carries a drag of device rows. The constructor stores the row names in the device-rows format.
 * formats adds text/uri-list for as long as the export object is alive; the QPointer turns null
 * when it is deleted, and the format then disappears. retrieveData hands out URLs only once the
 * export is Complete; before that it asks the export to start and answers with nothing.
 */
#include "DeviceDragData.h"

#include "DeviceExport.h"
#include "FileList.h"

namespace {

QString UriListFormat() {
    return QStringLiteral("text/uri-list");
}

} // namespace

DeviceDragData::DeviceDragData(const QStringList& names, DeviceExport* exporting)
    : names(names), exporting(exporting) {
    setData(FileList::DeviceRowsFormat(), FileList::EncodeNames(names));
}

bool DeviceDragData::Exported() const {
    // False when there is no export or it has been deleted.
    return !exporting.isNull() && exporting->GetState() != DeviceExport::State::NotStarted;
}

QStringList DeviceDragData::formats() const {
    QStringList all = QMimeData::formats();
    // The check keeps text/uri-list from being listed twice.
    if (!exporting.isNull() && !all.contains(UriListFormat())) {
        all.append(UriListFormat());
    }
    return all;
}

bool DeviceDragData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant DeviceDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != UriListFormat() || exporting.isNull()) {
        return QMimeData::retrieveData(mimeType, type);
    }
    // Asked for the files: a file manager wants them. They are handed out
    // once they are all there; until then the answer is empty.
    QList<QUrl> files;
    if (exporting->GetState() == DeviceExport::State::Complete) {
        files = exporting->Urls();
    } else {
        exporting->Request();
    }
    // A byte-array request gets the export's ready-made URI list text; any other type gets the
    // URLs as a list of variants.
    if (type.id() == QMetaType::QByteArray) {
        return files.isEmpty() ? QByteArray() : exporting->UriList();
    }
    QList<QVariant> list;
    for (const QUrl& url : std::as_const(files)) {
        list.append(url);
    }
    return list;
}
