#pragma once

#include "DeviceLink.h"
#include "DeviceSession.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class WaitAny;

// The watch of the start-up device query. After Connect has opened the port,
// asking the device can take many seconds; the query runs as part of the
// connection job on the device link's thread. Meanwhile this object shows the
// wait window, whose bar runs on the user-interface thread, and keeps the main
// window disabled; the wait window's Stop ends the wait (see
// DeviceSession::Stop). When the answer has been handed over, the main window
// ends the watch and the object deletes itself.
class CDeviceThread : public QObject {
    Q_OBJECT

public:
    using QueryResult = DeviceLink::QueryResult;

    CDeviceThread(QWidget& mainWindow, DeviceSession& session);
    ~CDeviceThread() override;

    CDeviceThread(const CDeviceThread&) = delete;
    CDeviceThread& operator=(const CDeviceThread&) = delete;

    // Title of the wait window and the text of its Stop button; set before
    // Start.
    QString m_waitText;
    QString m_stopText;

    // Shows the wait window and disables the main window.
    void Start();
    // Ends the watch: enables the main window and closes the wait window;
    // the object deletes itself afterwards.
    void ExitInstance();

    // True from Start until the watch has ended.
    bool IsRunning() const { return watching; }
    WaitAny* WaitWindow() const { return m_waitWnd.get(); }

private:
    void InitInstance();

    QWidget& mainWindow;
    DeviceSession& session;
    std::unique_ptr<WaitAny> m_waitWnd;
    bool watching = false;
};
