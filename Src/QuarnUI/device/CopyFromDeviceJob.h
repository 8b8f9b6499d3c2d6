#pragma once

#include "DeviceJob.h"
#include "TransferCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class LanguageReader;

// Copies device files into a local folder, one after the other, under their
// device names.
//
// Into the local folder: a name that cannot be a local file name is refused
// with a notice and the run goes on; a file that exists locally is replaced
// only when the user answers Yes to the question (No ends the run); the
// first failure ends the run.
//
// Export (a drag out to a file manager): into a folder of the program's own,
// without questions, and all or nothing: when any file fails or the run is
// cancelled, even during the last packet of the last file, every file it made
// is removed again.
class CopyFromDeviceJob : public DeviceJob {
    Q_OBJECT

public:
    enum class Mode { IntoFolder, Export };

    struct Item {
        // The name as the list shows it, and the device's own bytes of it.
        QString name;
        QByteArray deviceName;
        // The device attributes as letters: "r" read-only, "h" hidden.
        QString attributeText;
    };

    // `folder` ends with "/".
    CopyFromDeviceJob(JobHost& host, const QList<Item>& items, const QString& folder, Mode mode,
                      const LanguageReader& texts, QObject* parent = nullptr);

    Mode GetMode() const { return mode; }
    // The local files the run made, in order (none after a failed export).
    const QStringList& Made() const { return made; }
    const QList<TransferCheck::NotCopied>& NotCopied() const { return notCopied; }

signals:
    // File `index` is about to be read from the device.
    void FileStarted(int index, const QString& name);
    // The file has arrived complete.
    void FileCopied(const CopyFromDeviceJob::Item& item);

protected:
    void Run() override;

private:
    void Next();
    void CopyCurrent(const QString& localPath);
    void End(Outcome outcome, int result, TransferCheck::NotCopied::Why why) override;

    QList<Item> items;
    QString folder;
    Mode mode;
    const LanguageReader& texts;
    int next = 0;
    QStringList made;
    QList<TransferCheck::NotCopied> notCopied;
};
