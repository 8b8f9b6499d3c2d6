// --record FILE: one JSON object per file and device (see loadset/Record.h
// for the object and loadset/RecordFile.h for the file): what went into
// which device, when, from which host and user, over which port and USB
// adapter, with the tags of --tag.
//
// Several devices (worker processes) and several runs append to one file,
// each object one line written whole; the file is synced to storage at the
// end of each device. "-" writes the objects to standard output.
#pragma once

#include "loadset/Record.h"
#include "loadset/RecordFile.h"

#include <cstdint>
#include <string>

namespace trelmctl {

class RecordLog {
public:
    using Entry = trelm::loadset::Record::Entry;

    // `command`: put or sync; `tags`: --tag's pairs.
    RecordLog(std::string command, trelm::loadset::Record::Tags tags);

    // Opens `path` for appending, creating it if needed ("-": standard
    // output). False with `error` when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    bool Active() const { return m_toStdout || m_file.IsOpen(); }

    // The port's path and USB adapter, for the records that follow.
    void SetPort(unsigned port);
    void SetDeviceInfo(uint32_t info1, uint32_t info2);

    // Appends the entry as one line (its result name is filled in here).
    // False with `error` when the write failed.
    bool Write(const Entry& entry, std::string& error);
    // Makes what was written durable (the end of one device). False with
    // `error` when the file system refused.
    bool Sync(std::string& error);

    // The entry's verify field for the result of a read-back check: passed,
    // failed (the bytes differ) or error (the read-back itself failed).
    static std::string VerifyOutcome(uint32_t result);
    // Makes `entry` the record of a file that was not tried because the run
    // ended with `result` first.
    static void NotTried(Entry& entry, uint32_t result);

private:
    trelm::loadset::Record::Device m_device;
    trelm::loadset::RecordFile m_file;
    bool m_toStdout = false;
};

} // namespace trelmctl
