#pragma once

class DeviceJob;
class DeviceLink;

// The session as a device job sees it: the link its requests go through,
// and the two things a job tells the session that runs it. DeviceSession is
// the one host of the program.
class JobHost {
public:
    // The link every request of the job goes through.
    virtual DeviceLink& Link() const = 0;
    // The user cancelled `job`; a call the device keeps waiting may have to
    // be stopped.
    virtual void JobCancelled(DeviceJob& job) = 0;
    // `job` has ended; told before anyone else hears it, so that whoever
    // hears it next sees the session as it is after the job.
    virtual void JobEnded(DeviceJob& job) = 0;

protected:
    ~JobHost() = default;
};
