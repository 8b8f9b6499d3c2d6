/*
 * Gives the USB serial adapter details known for each tty, either from sysfs through UsbDetails or
 * from a source installed instead. It also matches records to device paths with symbolic links
 * resolved. The installed source is one process-wide function object, shared by List and Install.
 * Find and AdapterText depend only on their arguments.
 */
#include "PortDescriptions.h"

#include "portmap/UsbDetails.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Created on first call. An empty function, its starting state, means the system reading.
PortDescriptions::Source& InstalledSource() {
    static PortDescriptions::Source source;
    return source;
}

// The USB serial adapters sysfs describes (the same reading trelmctl's
// port list uses): one record per tty with a USB device above it.
QList<PortDescriptions::Record> FromSystem() {
    QList<PortDescriptions::Record> records;
    const trelm::portmap::UsbDetails usb;
    // Names such as "ttyUSB0"; a tty that has no USB device above it gives no record.
    const QStringList names =
        QDir(QStringLiteral("/sys/class/tty")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // encodeName gives the name in the file system's local encoding for the byte-string
        // lookup.
        const auto details = usb.Of(QFile::encodeName(name).toStdString());
        if (!details) {
            continue;
        }
        const auto text = [](const std::string& value) {
            return QString::fromUtf8(value.c_str()).trimmed();
        };
        // The path is always put together under "/dev", and the USB product text becomes the
        // description.
        records.append({QStringLiteral("/dev/") + name, text(details->product),
                        text(details->manufacturer), text(details->serial)});
    }
    return records;
}

QString Resolved(const QString& path) {
    // canonicalFilePath is empty for a path that does not exist. The path is then compared as
    // written, so two missing paths match only when their text is the same.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QList<PortDescriptions::Record> PortDescriptions::List() {
    const Source& source = InstalledSource();
    // An empty std::function tests false, so the system is read.
    return source ? source() : FromSystem();
}

void PortDescriptions::Install(Source source) {
    InstalledSource() = std::move(source);
}

PortDescriptions::Record PortDescriptions::Find(const QList<Record>& records,
                                                const QString& devicePath) {
    // An empty path returns at once, so it can never match a record.
    if (devicePath.isEmpty()) {
        return Record();
    }
    const QString wanted = Resolved(devicePath);
    for (const Record& record : records) {
        // Both sides are resolved, so a link in /dev/serial/by-id that points to /dev/ttyUSB0
        // finds that node's record. With duplicates, the first record wins.
        if (!record.path.isEmpty() && Resolved(record.path) == wanted) {
            return record;
        }
    }
    return Record();
}

QString PortDescriptions::AdapterText(const Record& record) {
    // Manufacturer "FTDI" with description "FTDI USB Serial" gives the description alone, because
    // the check ignores letter case. When both fields are empty, the result is empty.
    if (record.manufacturer.isEmpty() ||
        record.description.contains(record.manufacturer, Qt::CaseInsensitive)) {
        return record.description;
    }
    // Only a manufacturer is known, so it stands alone.
    if (record.description.isEmpty()) {
        return record.manufacturer;
    }
    return record.manufacturer + u' ' + record.description;
}
