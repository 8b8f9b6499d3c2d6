/*
 * Watches a device query by showing a wait window, whose Stop calls session.Stop, and by disabling
 * the main window from Start until ExitInstance. The `watching` flag lets ExitInstance act only
 * once. It also lets the destructor re-enable the main window if the watch was never ended.
 * ExitInstance schedules the object's own deletion.
 */
#include "DeviceThread.h"

#include "DebugLog.h"
#include "WaitAny.h"

#include <QWidget>

CDeviceThread::CDeviceThread(QWidget& mainWindow, DeviceSession& session)
    : mainWindow(mainWindow), session(session), m_waitWnd(std::make_unique<WaitAny>()) {}

CDeviceThread::~CDeviceThread() {
    if (watching) {
        watching = false;
        mainWindow.setEnabled(true);
    }
}

void CDeviceThread::Start() {
    InitInstance();
}

void CDeviceThread::InitInstance() {
    watching = true;
    // The wait window offers only its Stop button; while the query runs the
    // main window takes no input.
    m_waitWnd->SetStop(m_stopText, [this] { session.Stop(); });
    m_waitWnd->Create(&mainWindow, m_waitText);
    mainWindow.setEnabled(false);
    quarnDebug("CDeviceThread::InitInstance()\n");
}

void CDeviceThread::ExitInstance() {
    if (!watching) {
        return;
    }
    watching = false;
    mainWindow.setEnabled(true);
    m_waitWnd->hide();
    quarnDebug("CDeviceThread::ExitInstance()\n");
    deleteLater();
}
