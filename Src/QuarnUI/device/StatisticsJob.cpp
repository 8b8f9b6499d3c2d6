/*
 * Asks the link for the device statistics and ends the job by the call's result: done when it is
 * Ok, cancelled on a cancelled transfer, failed with that result otherwise.
 */
#include "StatisticsJob.h"

StatisticsJob::StatisticsJob(JobHost& host, QObject* parent) : DeviceJob(host, parent) {}

void StatisticsJob::Run() {
    Link().GetStatistics(this, [this](const DeviceLink::StatisticsResult& statistics) {
        answer = statistics;
        const int result = static_cast<int>(answer.call.result);
        if (answer.call.Ok()) {
            Finish(Outcome::Done);
        } else if (result == TRELM_ERROR_FILE_TRANSFER_CANCELLED) {
            Finish(Outcome::Cancelled, result);
        } else {
            Finish(Outcome::Failed, result);
        }
    });
}
