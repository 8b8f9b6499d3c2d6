#pragma once

#include "DeviceJob.h"
#include "DeviceLink.h"

// The device's file statistics (the space in use and allocated). Done with
// Statistics() when the device answered; failed with the library's result
// otherwise.
class StatisticsJob : public DeviceJob {
    Q_OBJECT

public:
    explicit StatisticsJob(JobHost& host, QObject* parent = nullptr);

    const TRELM_STATISTICS& Statistics() const { return answer.statistics; }

protected:
    void Run() override;

private:
    DeviceLink::StatisticsResult answer;
};
