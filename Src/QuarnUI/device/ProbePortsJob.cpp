/*
 * Hands the port map entries to the link's ProbePorts and finishes the job as done, keeping the
 * answers for Present().
 */
#include "ProbePortsJob.h"

#include "DeviceLink.h"

ProbePortsJob::ProbePortsJob(JobHost& host, const QStringList& devicePaths, QObject* parent)
    : DeviceJob(host, parent), devicePaths(devicePaths) {}

void ProbePortsJob::Run() {
    Link().ProbePorts(devicePaths, this, [this](const QList<bool>& answer) {
        present = answer;
        Finish(Outcome::Done);
    });
}
