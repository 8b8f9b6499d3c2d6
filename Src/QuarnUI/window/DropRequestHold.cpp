/*
 * Filters X11 events and holds back each XdndSelection request for text/uri-list while a device
 * export is running, or has not started but has an active drag. Each held request is stored with
 * the export it waits for, and the export is asked to run. When that export emits Finished, Answer
 * replies to all of its requests with a SelectionNotify that carries the URI list if the export
 * completed, or a refusal otherwise. The destructor refuses whatever is still held.
 */
#include "DropRequestHold.h"

#include "DebugLog.h"
#include "DeviceExport.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Interns the atom, creating it if absent (only_if_exists is 0), and returns XCB_ATOM_NONE when no
// reply arrives; the caller must free an xcb reply, and free(nullptr) does nothing.
std::uint32_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const std::uint32_t atom = reply != nullptr ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

// Without a QGuiApplication or an X11 connection nothing is installed and the caller gets nullptr.
DropRequestHold* DropRequestHold::Install(QObject* parent) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return nullptr;
    }
    auto* hold = new DropRequestHold(x11->connection(), parent);
    qGuiApp->installNativeEventFilter(hold);
    return hold;
}

DropRequestHold::DropRequestHold(void* connection, QObject* parent)
    : QObject(parent), connection(connection) {
    auto* xcb = static_cast<xcb_connection_t*>(connection);
    xdndSelection = Atom(xcb, "XdndSelection");
    uriList = Atom(xcb, "text/uri-list");
}

DropRequestHold::~DropRequestHold() {
    if (qGuiApp != nullptr) {
        qGuiApp->removeNativeEventFilter(this);
    }
    // Whoever still waits gets an answer: none.
    for (const Held& request : std::as_const(held)) {
        Send(request, nullptr);
    }
}

bool DropRequestHold::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent with SendEvent; masking it lets those through
    // too.
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) {
        return false;
    }
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != xdndSelection || request->target != uriList ||
        uriList == XCB_ATOM_NONE) {
        return false;
    }
    DeviceExport* exporting = DeviceExport::Current();
    // Only a running export, or a not-yet-started one whose drag is still active, is worth waiting
    // for.
    const bool waiting =
        exporting != nullptr &&
        (exporting->GetState() == DeviceExport::State::Running ||
         (exporting->GetState() == DeviceExport::State::NotStarted && exporting->DragActive()));
    if (!waiting) {
        // Ended, not to be started, or no drag of device rows: Qt answers
        // from the drag's data.
        return false;
    }
    quarnDebug("A file manager asks for the dragged files; they are read first\n");
    // Finished is connected once per export. A second request for the same export joins the list,
    // and one Answer replies to both.
    const bool first = std::none_of(held.cbegin(), held.cend(), [exporting](const Held& other) {
        return other.exporting == exporting;
    });
    held.append(Held{request->requestor, request->selection, request->target, request->property,
                     request->time, exporting});
    if (first) {
        connect(exporting, &DeviceExport::Finished, this, [this, exporting] { Answer(exporting); });
    }
    exporting->Request();
    // Returning true keeps Qt from answering the request from the drag's data.
    return true;
}

void DropRequestHold::Answer(DeviceExport* exporting) {
    const bool complete = exporting->GetState() == DeviceExport::State::Complete;
    // The list is read once and shared by every reply to this export.
    const QByteArray files = exporting->UriList();
    // removeAt shifts the later entries down, so `i` advances only past entries that stay.
    for (qsizetype i = 0; i < held.size();) {
        if (held.at(i).exporting != exporting) {
            ++i;
            continue;
        }
        Send(held.at(i), complete ? &files : nullptr);
        held.removeAt(i);
    }
}

void DropRequestHold::Send(const Held& request, const QByteArray* data) {
    auto* xcb = static_cast<xcb_connection_t*>(connection);
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.time = request.time;
    // A notify whose target and property are None tells the requestor the conversion was refused.
    notify.target = XCB_ATOM_NONE;
    notify.property = XCB_ATOM_NONE;
    // A request that names no property is refused even when the files are there.
    if (data != nullptr && request.property != XCB_ATOM_NONE) {
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            request.target, 8, static_cast<std::uint32_t>(data->size()),
                            data->constData());
        notify.target = request.target;
        notify.property = request.property;
    }
    xcb_send_event(xcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    // The reply is sent from a callback outside Qt's own event handling; without the flush it
    // could stay in xcb's output buffer.
    xcb_flush(xcb);
}
