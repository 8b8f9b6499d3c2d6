#pragma once

#include "trelm.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

// The library calls a device link makes, one request at a time, and what
// each answers. Every answer carries the device error values of a failed
// call, read right after it (the next call resets them).
//
// Two kinds of link run them: LibraryCalls calls the library in this process
// (the library keeps one session per process), WorkerCalls hands them to a
// helper process of the link's own, so that any number of sessions can work
// side by side. Both answer alike.
class LinkCalls {
public:
    // What a call left in the library's extended error values.
    struct CallResult {
        TRELM_Result result = TRELM_ERROR_UNKNOWN;
        TRELM_DeviceError deviceError = TRELM_DEVICE_ERROR_NO_ERROR;
        std::uint32_t linkStatus = 0;
        bool Ok() const { return result == TRELM_OK; }
    };

    struct OpenResult {
        CallResult call;
        // After a search (port 0): the port the device answered on, when the
        // library could say.
        std::uint32_t foundPort = 0;
        bool foundPortKnown = false;
    };

    // What one walk through the device's file list found.
    struct Listing {
        // The library result of the call that ended the walk; 0 after a
        // complete walk.
        TRELM_Result result = TRELM_OK;
        // The device answered the information query, with these two values.
        bool deviceAnswered = false;
        std::uint32_t infoValue1 = 0;
        std::uint32_t infoValue2 = 0;
        // The listing was started (the device sent its file count).
        bool listed = false;
        // The number of files the device reported.
        std::uint32_t count = 0;
        // The records in the device's order.
        std::vector<TRELM_FILE_INFO> records;
        // The device error values of the call that ended the walk.
        TRELM_DeviceError deviceError = TRELM_DEVICE_ERROR_NO_ERROR;
        std::uint32_t linkStatus = 0;
    };

    // The start-up query: the information query, then (when it answered) the
    // device's file list.
    struct QueryResult {
        TRELM_Result infoResult = TRELM_ERROR_UNKNOWN;
        Listing listing;
    };

    struct ExistsResult {
        CallResult call;
        std::uint32_t exists = 0;
    };

    struct StatisticsResult {
        CallResult call;
        TRELM_STATISTICS statistics{};
    };

    // A copy's progress: packets in all and done. Answers false to stop the
    // copy at its next packet.
    using Progress = std::function<bool(int total, int done)>;

    virtual ~LinkCalls() = default;

    // Opens COM `port` with the line settings `mode` (0: searches the ports).
    virtual OpenResult Open(std::uint32_t port, const QByteArray& mode) = 0;
    // The information query followed by the listing (extended: hidden files
    // too); a device that did not answer the first gives deviceAnswered 0.
    virtual Listing ReadListing(bool extended) = 0;
    virtual ExistsResult FileExists(const QByteArray& deviceName) = 0;
    virtual CallResult DeleteFile(const QByteArray& deviceName, bool readOnly) = 0;
    virtual CallResult CopyToDevice(const QByteArray& localPath, std::uint32_t attributes,
                                    const Progress& progress) = 0;
    virtual CallResult CopyFromDevice(const QByteArray& deviceName, const QByteArray& localPath,
                                      const Progress& progress) = 0;
    virtual StatisticsResult GetStatistics() = 0;
    // Closes the port, so that the next Open starts afresh on whatever node
    // the port leads to then.
    virtual void Release() = 0;
    // Ends the call in progress at once (a blocked read or write returns);
    // from any thread. A cancel that comes while no call runs is dropped.
    virtual void CancelPendingCall() = 0;
    // The link is going: a call still blocked is to end at once, whatever
    // it leaves behind. True when that can be done; the library in this
    // process can only be cancelled.
    virtual bool Abandon() { return false; }
};
