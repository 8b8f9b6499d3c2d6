#pragma once

#include "DeviceJob.h"
#include "DeviceLink.h"

class DeviceSession;

// The device's file list: the information query, then the listing (with the
// hidden files in service mode). The job is done when the device answered
// the information query and the listing could be read, even if it was cut
// short; Listing() holds what was read and the result of the call that ended
// the walk.
class ListDeviceJob : public DeviceJob {
    Q_OBJECT

public:
    ListDeviceJob(DeviceSession& session, bool extended, QObject* parent = nullptr);

    const DeviceLink::Listing& Listing() const { return listing; }

protected:
    void Run() override;
    void NotRun(int result) override;

private:
    DeviceSession& session;
    bool extended = false;
    DeviceLink::Listing listing;
};
