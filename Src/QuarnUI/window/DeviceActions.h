#pragma once

#include "DeleteDeviceFilesJob.h"
#include "DeviceLink.h"

#include <QObject>

#include <functional>

class DeviceSession;
class LanguageReader;
class QWidget;
class StatisticsJob;
class TargetFileList;

// The main window's device work besides the copies: listing the device into
// its pane, deleting the files the pane asks to delete, and the device's
// statistics. Each is a job started through the session; the pane only shows
// what a listing found and asks which files to delete.
class DeviceActions : public QObject {
    Q_OBJECT

public:
    // What a listing answers: 0 when the device's files are listed, 999
    // (TargetFileList::NoFiles) when it answered and has none, otherwise the
    // library result of the failed call.
    using LoadDone = std::function<void(int)>;

    // `window` is where questions and notices appear; `texts` the window's
    // language file.
    DeviceActions(DeviceSession& session, TargetFileList& deviceList, const LanguageReader& texts,
                  QWidget& window);

    // Told the answer of every listing, whoever started it.
    void SetLoadObserver(LoadDone observer) { loadObserver = std::move(observer); }
    // A refused delete: the library's result.
    void SetDeleteFailed(std::function<void(int)> handler) { deleteFailed = std::move(handler); }

    // Lists the device (with its hidden files in service mode) and shows the
    // rows when the answer is there; then `done`, if given. The listing
    // waits for device work under way.
    void Load(LoadDone done = {});
    // Empties the pane and lists the device again.
    void Refresh(LoadDone done = {});
    // The pane's delete request: `files`, which the user confirmed, unless
    // other device work runs (a beep then).
    void Delete(const QList<DeleteDeviceFilesJob::Item>& files);
    // The device's statistics; `done` gets the job when it has ended
    // (its Statistics() when it is done).
    void Statistics(std::function<void(const StatisticsJob& job)> done);

private:
    DeviceSession& session;
    TargetFileList& deviceList;
    const LanguageReader& texts;
    QWidget& window;
    LoadDone loadObserver;
    std::function<void(int)> deleteFailed;
};
