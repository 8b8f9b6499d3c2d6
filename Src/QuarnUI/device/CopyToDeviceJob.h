#pragma once

#include "DeviceJob.h"
#include "TransferCheck.h"

#include <QList>
#include <QString>

#include <cstdint>

class LanguageReader;

// Copies local files to the device, one after the other, each under its own
// name. A name the device has already is never overwritten: the user is told
// and the file is skipped. The first file the library or the device refuses
// ends the run (failed, with its result); a cancel ends it after the file
// under way.
class CopyToDeviceJob : public DeviceJob {
    Q_OBJECT

public:
    struct Item {
        // The file name, which is also the device name.
        QString name;
        QString localPath;
        // Bit 1 hidden, bit 0 read-only.
        std::uint32_t attributes = 0;
    };

    CopyToDeviceJob(JobHost& host, const QList<Item>& items, const LanguageReader& texts,
                    QObject* parent = nullptr);

    // The files that were not copied, and why.
    const QList<TransferCheck::NotCopied>& NotCopied() const { return notCopied; }
    int CopiedCount() const { return copied; }

signals:
    // The file `index` of the run is about to go to the device.
    void FileStarted(int index, const QString& localPath);

protected:
    void Run() override;

private:
    void Next();
    void CopyCurrent();
    // Ends the run; the file under way and those after it were not copied.
    void End(Outcome outcome, int result, TransferCheck::NotCopied::Why why) override;

    QList<Item> items;
    const LanguageReader& texts;
    int next = 0;
    int copied = 0;
    QList<TransferCheck::NotCopied> notCopied;
};
