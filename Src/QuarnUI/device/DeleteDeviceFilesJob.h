#pragma once

#include "DeviceJob.h"

#include <QByteArray>
#include <QList>
#include <QString>

class LanguageReader;

// Deletes device files, one after the other. A read-only file is refused
// with a notice unless service mode is on (then the library's delete of a
// write-protected file is used); a delete the device refuses is reported
// (DeleteFailed) and the others are still deleted.
class DeleteDeviceFilesJob : public DeviceJob {
    Q_OBJECT

public:
    struct Item {
        QString name;
        QByteArray deviceName;
        bool readOnly = false;
    };

    DeleteDeviceFilesJob(JobHost& host, const QList<Item>& items, bool serviceMode,
                         const LanguageReader& texts, QObject* parent = nullptr);

    // Whether the list should be read again: not after the one file asked
    // for was refused as read-only.
    bool ReloadWanted() const { return reload; }

signals:
    void DeleteFailed(int result);

protected:
    void Run() override;

private:
    void Next();

    QList<Item> items;
    bool serviceMode = false;
    bool single = false;
    const LanguageReader& texts;
    bool reload = true;
};
