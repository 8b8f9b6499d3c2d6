#pragma once

#include "DeviceExport.h"

#include <QMimeData>
#include <QPointer>
#include <QStringList>

// What a drag of device rows carries. Inside the program it names the rows
// (FileList::DeviceRowsFormat); to a file manager it offers text/uri-list,
// the files of its export (see DeviceExport), which are read from the device
// only when a file manager asks for them. Until they are all there the list
// is empty; the data never waits for the device.
class DeviceDragData : public QMimeData {
    Q_OBJECT
public:
    // `exporting` may be nullptr (no file manager gets files).
    DeviceDragData(const QStringList& names, DeviceExport* exporting);

    QStringList Names() const { return names; }
    DeviceExport* Export() const { return exporting.data(); }
    // Whether the files have been asked for (and the export started).
    bool Exported() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QStringList names;
    QPointer<DeviceExport> exporting;
};
