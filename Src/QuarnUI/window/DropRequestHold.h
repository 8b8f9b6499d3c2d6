#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>

class DeviceExport;

// Holds back, on X11, a file manager's request for the files of a drag of
// device rows until they have been read from the device.
//
// The file manager asks for the drag's text/uri-list through the X
// selection while the drag is held over it. Qt would ask the drag's data at
// once, and the data could only answer with files that are not there yet.
// Instead the request is kept here, the export is started, and the answer
// (the files, or nothing after a failure) is sent to the file manager when
// the export has ended; the program's event loop runs on meanwhile, so the
// windows draw and the progress window's Cancel works. The file manager
// takes the drop once it has its answer. Requests for the files of an
// export that has ended are left to Qt. Other platforms have no such
// requests; there the drag's data hands out the files once they are there.
class DropRequestHold : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Installs the filter when the program runs on X11; nullptr otherwise.
    static DropRequestHold* Install(QObject* parent);
    ~DropRequestHold() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // One request kept back, as the X selection request carried it.
    struct Held {
        std::uint32_t requestor = 0;
        std::uint32_t selection = 0;
        std::uint32_t target = 0;
        std::uint32_t property = 0;
        std::uint32_t time = 0;
        QPointer<DeviceExport> exporting;
    };

    DropRequestHold(void* connection, QObject* parent);
    void Answer(DeviceExport* exporting);
    void Send(const Held& held, const QByteArray* data);

    void* connection = nullptr;
    std::uint32_t xdndSelection = 0;
    std::uint32_t uriList = 0;
    QList<Held> held;
};
