/*
 * Turns failures, whether reported by the library or found by the tool, into `Failure` values and
 * then into one message text. It sends per-file results, command errors and usage errors to the
 * user as plain lines or as JSON objects, and keeps the exit status. Every failure goes to
 * standard error whatever the mode, so --json and --quiet never hide one. Emit is the only path
 * for JSON objects; in a worker process it adds the port to each object.
 */
#include "Reporter.h"

#include "PrintableName.h"
#include "ResultNames.h"

#include <cstdio>
#include <trelm.h>
#include <utility>

namespace trelmctl {

// The extended error values are read right after the failing call; if that query itself fails, the
// defaults stay: no device error and a healthy link.
Reporter::Failure Reporter::FromLibrary(uint32_t result, std::string detail) {
    Failure failure;
    failure.result = result;
    failure.detail = std::move(detail);
    TRELM_DeviceError deviceError = TRELM_DEVICE_ERROR_MAX_ERROR;
    uint32_t linkStatus = TRELM_LINK_OK;
    if (TRELM_GetExtendedErrorCode(&deviceError, &linkStatus) == TRELM_OK) {
        failure.deviceError = deviceError;
        failure.linkStatus = linkStatus;
    }
    return failure;
}

Reporter::Failure Reporter::Local(uint32_t result, std::string detail) {
    Failure failure;
    failure.result = result;
    failure.detail = std::move(detail);
    return failure;
}

// Result 20 (kVerifyExit) makes the exit status 20 when this is the first failure; "verify" in
// `error` lets scripts tell a mismatch from a library failure.
Reporter::Failure Reporter::VerifyMismatch(std::string detail) {
    Failure failure = Local(kVerifyExit, std::move(detail));
    failure.error = "verify";
    return failure;
}

// 20 is the tool's own code, which ResultNames does not know, so it is named here.
const char* Reporter::ResultName(uint32_t result) {
    return result == kVerifyExit ? "TRELMCTL_VERIFY_FAILED" : ResultNames::Result(result);
}

// The text is built from `detail`, or the result's description when `detail` is empty. A device
// error appends ": " and its name, and a link status other than OK appends its name in brackets.
// The text always ends with the name and number, e.g. "x: <device error name>
// (TRELM_ERROR_DEVICE_ERROR, code 9)".
std::string Reporter::FailureText(const Failure& failure) {
    std::string text =
        failure.detail.empty() ? ResultNames::Describe(failure.result) : failure.detail;
    if (failure.result == TRELM_ERROR_DEVICE_ERROR) {
        text += std::string(": ") + ResultNames::DeviceError(failure.deviceError);
    }
    if (failure.linkStatus != TRELM_LINK_OK) {
        text += std::string(" [") + ResultNames::LinkStatus(failure.linkStatus) + "]";
    }
    return text + " (" + ResultName(failure.result) + ", code " + std::to_string(failure.result) +
           ")";
}

// Only the first nonzero status sticks: Record(9) then Record(64) leaves 9, and Record(0) changes
// nothing.
void Reporter::Record(int status) {
    if (m_exitStatus == 0 && status != 0) {
        m_exitStatus = status;
    }
}

// Flushed at once so data lines keep their order with the flushed lines on standard error.
void Reporter::Print(const std::string& text) const {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

// Port 0 means this is not a worker, so the object goes out unchanged, as does an object that
// already names its port. Otherwise the keys are copied in the order Object() yields them, with
// "port" added right after "type".
void Reporter::Emit(const JsonLine& line) const {
    if (m_port == 0 || line.Object().contains("port")) {
        line.Print(stdout);
        return;
    }
    JsonLine withPort("");
    for (const auto& [key, value] : line.Object().items()) {
        withPort.Add(key, value);
        if (key == "type") {
            withPort.Add("port", m_port);
        }
    }
    withPort.Print(stdout);
}

// `ok` is always false here; `error` appears only for the tool's own kinds of failure.
void Reporter::AddFailureFields(JsonLine& line, const Failure& failure) const {
    line.Add("ok", false);
    if (!failure.error.empty()) {
        line.Add("error", failure.error);
    }
    line.Add("result", failure.result)
        .Add("resultName", ResultName(failure.result))
        .Add("deviceError", failure.deviceError)
        .Add("deviceErrorName", ResultNames::DeviceError(failure.deviceError))
        .Add("linkStatus", failure.linkStatus)
        .Add("linkStatusName", ResultNames::LinkStatus(failure.linkStatus))
        .Add("message", FailureText(failure));
}

// Only the fields that are set are added, so a default Action adds nothing.
void Reporter::AddAction(JsonLine& line, const Action& action) {
    if (!action.name.empty()) {
        line.Add("action", action.name);
    }
    if (!action.reason.empty()) {
        line.Add("reason", action.reason);
    }
    if (action.dryRun) {
        line.Add("dryRun", true);
    }
}

// In JSON mode the line is emitted even with --quiet, and `bytes` appears only when the size is
// known; in text mode the line is escaped and --quiet hides it.
void Reporter::FileDone(const std::string& command, const std::string& file,
                        std::optional<uint64_t> bytes, const std::string& text,
                        const Action& action) {
    if (m_json) {
        JsonLine line("result");
        line.Add("command", command).Add("file", file);
        AddAction(line, action);
        line.Add("ok", true).Add("result", 0).Add("resultName", ResultNames::Result(0));
        if (bytes) {
            line.Add("bytes", static_cast<int64_t>(*bytes));
        }
        Emit(line);
    } else if (!m_quiet) {
        Print(PrintableName::Escaped(text));
    }
}

// The status is recorded before any output. The message goes to standard error in both modes, in
// addition to the JSON line.
void Reporter::FileFailed(const std::string& command, const std::string& file,
                          const Failure& failure, const Action& action) {
    Record(static_cast<int>(failure.result));
    if (m_json) {
        JsonLine line("result");
        line.Add("command", command).Add("file", file);
        AddAction(line, action);
        AddFailureFields(line, failure);
        Emit(line);
    }
    std::fprintf(stderr, "trelmctl: %s %s: %s\n", command.c_str(),
                 PrintableName::Escaped(file).c_str(),
                 PrintableName::Escaped(FailureText(failure)).c_str());
    std::fflush(stderr);
}

// Like FileFailed but without a file, as an "error" object.
void Reporter::Failed(const std::string& command, const Failure& failure) {
    Record(static_cast<int>(failure.result));
    if (m_json) {
        JsonLine line("error");
        line.Add("command", command);
        AddFailureFields(line, failure);
        Emit(line);
    }
    std::fprintf(stderr, "trelmctl: %s: %s\n", command.c_str(),
                 PrintableName::Escaped(FailureText(failure)).c_str());
    std::fflush(stderr);
}

// Sets exit status 64 unless an earlier failure already set one.
void Reporter::UsageError(const std::string& message) {
    Record(kUsageExit);
    if (m_json) {
        JsonLine line("error");
        line.Add("usage", true).Add("exitStatus", kUsageExit).Add("message", message);
        Emit(line);
    }
    std::fprintf(stderr, "trelmctl: %s\nTry 'trelmctl --help'.\n",
                 PrintableName::Escaped(message).c_str());
    std::fflush(stderr);
}

} // namespace trelmctl
