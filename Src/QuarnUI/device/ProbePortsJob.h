#pragma once

#include "DeviceJob.h"

#include <QList>
#include <QStringList>

// Which of some port map entries hold a serial port (PortService::ProbePort),
// asked in turn with the device work: no probe opens a port while a library
// call of the session does. Done with Present() in the order of the entries.
class ProbePortsJob : public DeviceJob {
    Q_OBJECT

public:
    ProbePortsJob(JobHost& host, const QStringList& devicePaths, QObject* parent = nullptr);

    const QList<bool>& Present() const { return present; }
    const QStringList& DevicePaths() const { return devicePaths; }
    // It needs no port of the session open.
    bool NeedsOpenPort() const override { return false; }

protected:
    void Run() override;

private:
    QStringList devicePaths;
    QList<bool> present;
};
