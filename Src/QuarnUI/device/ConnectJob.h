#pragma once

#include "DeviceJob.h"
#include "DeviceLink.h"

class DeviceSession;

// The connection: opens the session's port with its line settings
// (TRELM_Init) and then asks the device for its information and its file
// list, the start-up query. Opened tells how the open went before the query
// is sent; the job fails when either step fails.
class ConnectJob : public DeviceJob {
    Q_OBJECT

public:
    // `extendedListing` lists the hidden files too (service mode).
    ConnectJob(DeviceSession& session, bool extendedListing, QObject* parent = nullptr);

    bool NeedsOpenPort() const override { return false; }
    bool IsConnection() const override { return true; }
    const DeviceLink::OpenResult& OpenAnswer() const { return open; }
    const DeviceLink::QueryResult& QueryAnswer() const { return query; }

signals:
    void Opened(const DeviceLink::OpenResult& open);

protected:
    void Run() override;

private:
    DeviceSession& session;
    bool extendedListing = false;
    DeviceLink::OpenResult open;
    DeviceLink::QueryResult query;
};
