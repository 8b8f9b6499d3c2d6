/*
 * Turns the DeviceSession's current state into the main window's status-bar parts, wait line,
 * device-pane empty text and pane cursors. Each text comes from the language reader by key, with
 * an English fallback, and TextTemplate fills it, usually with PortDescription. Nothing is cached:
 * every call reads the session again, so callers call Update or UpdateWait whenever the state may
 * have changed.
 */
#include "ConnectionStatus.h"

#include "ByteSize.h"
#include "DeviceSession.h"
#include "LanguageReader.h"
#include "LocalFileList.h"
#include "MainStatusBar.h"
#include "PortService.h"
#include "TargetFileList.h"
#include "TextKeys.h"
#include "TextTemplate.h"

ConnectionStatus::ConnectionStatus(Texts texts, DeviceSession& session, MainStatusBar& statusBar,
                                   TargetFileList& deviceList, LocalFileList& localList)
    : texts(std::move(texts)), session(session), statusBar(statusBar), deviceList(deviceList),
      localList(localList) {}

QString ConnectionStatus::Text(const char* key, const QString& fallback) const {
    return texts.language.TextOr(key, fallback);
}

QString ConnectionStatus::PortDescription() const {
    const int port = session.Port();
    // A port of zero or below means none has been chosen yet.
    if (port <= 0) {
        return QStringLiteral("AUTO");
    }
    QString description = QStringLiteral("COM %1").arg(port);
    const QString path = PortService::DevicePathOf(port);
    // When the port has no device path, only "COM 7" is shown.
    if (!path.isEmpty()) {
        description += QStringLiteral(" (") + path + u')';
    }
    return description;
}

void ConnectionStatus::Update() const {
    // Builds the two template arguments for a pane: the row count and the total size formatted by
    // ByteSize.
    const auto files = [](const FileList& list) {
        return QStringList{QString::number(list.RowCount()),
                           ByteSize::Format(static_cast<std::uint64_t>(list.TotalBytes()))};
    };
    QString connection;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    const DeviceSession::State state = session.GetState();
    // This is asked once, before the branches, so the connection text and the device-files part
    // agree.
    const bool answered = session.DeviceInfo(value1, value2);
    // Connecting and Lost take precedence even when DeviceInfo reports an answer; only otherwise
    // does the answer pick the connected or not-connected text.
    if (state == DeviceSession::State::Connecting) {
        connection = TextTemplate::Fill(
            Text(TextKeys::STB_CONNECTING, QStringLiteral("Connecting to %s\u2026")),
            {PortDescription()});
    } else if (state == DeviceSession::State::Lost) {
        connection =
            TextTemplate::Fill(Text(TextKeys::STB_LINE_LOST, QStringLiteral("Line lost \u00b7 %s")),
                               {PortDescription()});
    } else if (answered) {
        connection = TextTemplate::Fill(
            Text(TextKeys::STB_CONNECTED, QStringLiteral("%s \u00b7 device information %d, %d")),
            {PortDescription(), QString::number(value1), QString::number(value2)});
    } else {
        connection = TextTemplate::Fill(
            Text(TextKeys::STB_NOT_CONNECTED, QStringLiteral("Not connected \u00b7 %s")),
            {PortDescription()});
    }
    statusBar.SetConnection(connection);
    // Without an answer the device-files part is cleared rather than showing stale counts.
    statusBar.SetDeviceFiles(answered
                                 ? TextTemplate::Fill(Text(TextKeys::STB_DEVICE_FILES,
                                                           QStringLiteral("Device files: %d, %s")),
                                                      files(deviceList))
                                 : QString());
    statusBar.SetLocalFiles(TextTemplate::Fill(
        Text(TextKeys::STB_LOCAL_FILES, QStringLiteral("Local files: %d, %s")), files(localList)));
}

void ConnectionStatus::UpdateWait() const {
    const qint64 waited = session.WaitedMs();
    // Quick answers do not flash the line.
    if (waited < DeviceSession::SilentAfterMs) {
        statusBar.SetWait(QString());
        return;
    }
    statusBar.SetStopText(Text(TextKeys::BTN_STOP, QStringLiteral("Stop")));
    // Whole seconds by integer division: 2999 ms waited shows "2 s".
    statusBar.SetWait(
        TextTemplate::Fill(Text(TextKeys::MSG_WAITING_FOR_DEVICE,
                                QStringLiteral("Waiting for the device on %s\u2026 %d s")),
                           {PortDescription(), QString::number(waited / 1000)}));
}

void ConnectionStatus::SetBusyCursor(bool busy) const {
    const Qt::CursorShape shape = busy ? Qt::BusyCursor : Qt::ArrowCursor;
    deviceList.viewport()->setCursor(shape);
    localList.viewport()->setCursor(shape);
}

QString ConnectionStatus::FailureText(int result) const {
    // This reuses the status bar's current connection text, so it matches only if Update has run
    // since the line was lost.
    if (session.GetState() == DeviceSession::State::Lost) {
        // The status bar's text, which names the port.
        return statusBar.Connection();
    }
    // A stopped request gets a fixed message; any other state gets the library's message for
    // result.
    const QString why =
        session.GetState() == DeviceSession::State::Stopped
            ? Text(TextKeys::MSG_REQUEST_STOPPED,
                   QStringLiteral("The device did not answer; the request was stopped."))
            : texts.libraryError(result);
    // For example: "…request was stopped.\nCOM 7 (/dev/ttyUSB0)".
    return why + QStringLiteral("\n") + PortDescription();
}

void ConnectionStatus::ShowLoad(int result) const {
    const LanguageReader& errors = texts.errors;
    // Result 0 means the list loaded and is simply empty; NoFiles gets its own header text.
    if (result == 0) {
        deviceList.SetEmptyText(errors.GetText(QLatin1String(TextKeys::NO_ITEM_IN_LIST)));
    } else if (result == TargetFileList::NoFiles) {
        deviceList.SetEmptyText(errors.GetText(QLatin1String(TextKeys::HDR_EMPTY)));
    } else {
        // A device that did not answer never looks like an empty one.
        deviceList.SetEmptyText(FailureText(result));
    }
    // The empty text is painted by the viewport, so it is repainted to show the new text.
    deviceList.viewport()->update();
}

void ConnectionStatus::ShowReconnected() const {
    // The message disappears after ReconnectedMessageMs, 8000 ms, leaving the bar's usual parts.
    statusBar.showMessage(TextTemplate::Fill(Text(TextKeys::STB_RECONNECTED,
                                                  QStringLiteral("The device is back on %s")),
                                             {PortDescription()}),
                          ReconnectedMessageMs);
}
