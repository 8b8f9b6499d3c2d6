#include "Session.h"

#include "ByteOrder.h"
#include "Timing.h"
#include "Trace.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace trelm {

namespace {

// After a cancel: how long the device may take to finish an answer under
// way, how long a quiet line must stay quiet to count as finished, how soon
// after a request a device begins its answer, and the time-outs of the one
// request that closes the file.
constexpr uint32_t kFinishMs = 650;
constexpr uint32_t kQuietMs = 20;
constexpr uint32_t kAnswerStartMs = 100;
constexpr Timeouts kBrief{50, 2, 100, 2, 100};

} // namespace

std::mutex& Session::CallMutex() {
    static std::mutex mutex;
    return mutex;
}

bool& Session::CallInProgress() {
    // A plain flag: nothing to destroy at thread exit, so it does not keep
    // the library loaded.
    static thread_local bool inCall = false;
    return inCall;
}

Session& Session::Instance() {
    // The lock is created first so that it outlives the session at unload.
    CallMutex();
    static Session session;
    return session;
}

Session::~Session() {
    try {
        // The process may end from inside a call of this thread (exit() in a
        // progress callback); that call never resumes, and the lock it holds
        // must not be taken again.
        if (CallInProgress()) {
            Release();
            return;
        }
        std::lock_guard<std::mutex> lock(CallMutex());
        Release();
    } catch (...) {
        // Unloading must not fail; the port closes with its object regardless.
    }
}

void Session::SetPortFactory(PortFactory factory) {
    std::lock_guard<std::mutex> lock(CallMutex());
    Instance().m_portFactory = std::move(factory);
}

std::unique_ptr<SerialPort> Session::CreatePort() {
    if (m_portFactory) {
        return m_portFactory();
    }
    return std::make_unique<SerialPort>();
}

void Session::Release() {
    ResetExtendedError();
    DropListing();
    if (protocol) {
        protocol->AttachPort(nullptr);
        protocol.reset();
    }
    port.reset();
}

void Session::DropListing() {
    listIndex = 0;
    listCount = 0;
    listEntries.reset();
}

void Session::ResetExtendedError() {
    lastDeviceError = TRELM_DEVICE_ERROR_MAX_ERROR;
    lastLinkStatus = TRELM_LINK_OK;
}

bool Session::PortIsOpen() {
    return port && protocol && port->GetSettingsString() != nullptr;
}

TRELM_Result Session::ResultForLinkStatus(LinkStatus status) {
    switch (status) {
    case LINK_OK:
        return TRELM_OK;
    case LINK_NO_ANSWER:
        return TRELM_ERROR_COMM_FAILED_TIMEOUT;
    case LINK_BAD_DATA:
        return TRELM_ERROR_COMM_FAILED_CHKSUM;
    case LINK_UNEXPECTED_REPLY:
        return TRELM_ERROR_UNEXPECTED_DATA;
    case LINK_NAK:
        return TRELM_ERROR_DEVICE_UNKNOWN_CMD;
    default:
        return TRELM_ERROR_UNKNOWN;
    }
}

TRELM_Result Session::MapFailedCommand() {
    if (!protocol) {
        return TRELM_ERROR_COMPORT_NOT_OPENED;
    }
    if (protocol->ArgumentsRejected()) {
        return TRELM_ERROR_BAD_PARAMETERS;
    }
    const LinkStatus status = protocol->GetStatus();
    lastLinkStatus = static_cast<uint32_t>(status);
    return ResultForLinkStatus(status);
}

TRELM_Result Session::TakeDeviceStatus(uint8_t status) {
    lastDeviceError = status;
    if (status != TRELM_DEVICE_ERROR_NO_ERROR) {
        return TRELM_ERROR_DEVICE_ERROR;
    }
    return TRELM_OK;
}

TRELM_Result Session::CheckReply(bool commandSucceeded) {
    if (!commandSucceeded) {
        return MapFailedCommand();
    }
    if (!protocol || protocol->GetReply() == nullptr) {
        return TRELM_ERROR_UNEXPECTED_DATA;
    }
    return TRELM_OK;
}

TRELM_Result Session::CheckStatusReply(bool commandSucceeded) {
    const TRELM_Result result = CheckReply(commandSucceeded);
    if (result != TRELM_OK) {
        return result;
    }
    const std::span<const uint8_t> payload = ReplyPayload();
    if (payload.empty()) {
        return TRELM_ERROR_UNEXPECTED_DATA; // a status reply without its status byte
    }
    return TakeDeviceStatus(payload[0]);
}

TRELM_Result Session::CheckAck(bool commandSucceeded) {
    if (!commandSucceeded) {
        return MapFailedCommand();
    }
    return TRELM_OK;
}

std::span<const uint8_t> Session::ReplyPayload() const {
    return protocol ? protocol->ReplyPayload() : std::span<const uint8_t>{};
}

TRELM_Result Session::CancelledResult(TRELM_Result result) {
    if (!CallCancel::RequestedForCall()) {
        return result;
    }
    lastLinkStatus = TRELM_LINK_OK;
    return TRELM_ERROR_FILE_TRANSFER_CANCELLED;
}

bool Session::ShortExchangeAfterCancel(const std::function<bool(DeviceProtocol&)>& exchange) {
    if (!port || !protocol) {
        return false;
    }
    const CallCancel::Shield shield;
    Timeouts saved{};
    const bool haveSaved = port->GetTimeouts(saved);

    // The device may still be sending the answer to the request that was
    // cut off, or not have begun it yet; a request now would reach it only
    // when it is done, and the port is closed soon after. So first let it
    // finish: read and discard until the line has been quiet for a few
    // characters' time and, after the last request went out, long enough
    // for a device to begin its answer. All this for a limited time only.
    using Clock = std::chrono::steady_clock;
    const uint32_t rate = port->LineRate();
    const uint32_t quietMs = std::max<uint32_t>(kQuietMs, rate == 0 ? 0 : 30000 / rate + 1);
    const Clock::time_point answerDue = port->LineFreeAt() + timing::Scaled(kAnswerStartMs);
    const Clock::time_point finishBy = Clock::now() + timing::Scaled(kFinishMs);
    std::array<uint8_t, 512> scratch{};
    while (Clock::now() < finishBy) {
        // A byte, or the quiet time without one (beyond the answer's start).
        uint32_t waitMs = quietMs;
        if (const auto untilDue = answerDue - Clock::now(); untilDue > Clock::duration::zero()) {
            const double unscaled =
                std::chrono::duration<double, std::milli>(untilDue).count() / timing::Scale();
            waitMs = std::max<uint32_t>(waitMs, static_cast<uint32_t>(unscaled) + 1);
        }
        port->SetTimeouts(0, 0, waitMs, 0, 0);
        uint32_t got = 0;
        if (!port->Read(scratch.data(), 1, got) || got == 0) {
            break; // quiet, or the line is gone
        }
        const uint32_t more =
            std::min<uint32_t>(port->BytesWaiting(), static_cast<uint32_t>(scratch.size() - 1));
        uint32_t extra = 0;
        if (more > 0) {
            port->Read(scratch.data() + 1, more, extra);
        }
        Trace::Discarded(scratch.data(), got + extra);
    }

    // Then the request that closes the file, once, under brief time-outs:
    // enough for a few bytes on any line speed in use, far below the
    // protocol's waits.
    port->Purge();
    port->SetTimeouts(kBrief.interval, kBrief.readMultiplier, kBrief.readConstant,
                      kBrief.writeMultiplier, kBrief.writeConstant);
    const bool ok = exchange(*protocol);
    if (haveSaved) {
        port->RestoreTimeouts(saved);
    }
    return ok;
}

} // namespace trelm
