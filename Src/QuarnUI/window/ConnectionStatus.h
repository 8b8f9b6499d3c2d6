#pragma once

#include <QString>

#include <functional>

class DeviceSession;
class LanguageReader;
class LocalFileList;
class MainStatusBar;
class TargetFileList;

// What the main window says about the device connection, in the texts of its
// language: the status bar's parts (the pane's files, the connection as it
// really is, the local pane's files), the wait line while a request waits
// for the device, the device pane's text while it is empty, and the busy
// cursor over the panes.
class ConnectionStatus {
public:
    // The texts of the window's language and error-message files, and the
    // message of a library result.
    struct Texts {
        const LanguageReader& language;
        const LanguageReader& errors;
        std::function<QString(int result)> libraryError;
    };

    ConnectionStatus(Texts texts, DeviceSession& session, MainStatusBar& statusBar,
                     TargetFileList& deviceList, LocalFileList& localList);

    // The port in use: "COM 7 (/dev/pts/3)", "COM 7" when its node is gone,
    // "AUTO" before a search found one.
    QString PortDescription() const;
    // The status bar's parts: "Connecting to COM 7 …", "COM 7 (/dev/ttyUSB0)
    // · device information 2, 1", "Line lost · COM 7", "Not connected ·
    // COM 7"; the files of either pane.
    void Update() const;
    // The wait line and its Stop button, once a request has waited half a
    // second; nothing before.
    void UpdateWait() const;
    void SetBusyCursor(bool busy) const;
    // Why the device pane is empty after a load that ended with `result`:
    // the library's message and the port, that the request was stopped, or
    // that the line was lost.
    QString FailureText(int result) const;
    // The device pane's text after a load that ended with `result`.
    void ShowLoad(int result) const;
    // For a while: the line came back by itself.
    void ShowReconnected() const;

    static constexpr int ReconnectedMessageMs = 8000;

private:
    QString Text(const char* key, const QString& fallback) const;

    Texts texts;
    DeviceSession& session;
    MainStatusBar& statusBar;
    TargetFileList& deviceList;
    LocalFileList& localList;
};
