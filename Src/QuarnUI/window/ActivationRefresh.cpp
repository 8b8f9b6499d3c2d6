/*
 * Installs itself as an event filter on the whole application in the constructor and removes it in
 * the destructor. An activation of the watched window marks a pending round and posts Settled to
 * the next event-loop turn. Any mouse press on a widget of that window in between counts the round
 * as a click. Settled then runs the refresh only for a non-click activation that is still allowed.
 */
#include "ActivationRefresh.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

ActivationRefresh::ActivationRefresh(QWidget& window, std::function<bool()> allowed,
                                     std::function<void()> refresh)
    : QObject(&window), window(window), allowed(std::move(allowed)), refresh(std::move(refresh)) {
    // The window's activations, and every mouse press of the application.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

ActivationRefresh::~ActivationRefresh() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool ActivationRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window && event->type() == QEvent::WindowActivate && !window.isMinimized() &&
        !pending && allowed()) {
        pending = true;
        // A button already held at activation time also counts as a click.
        byClick = QGuiApplication::mouseButtons() != Qt::NoButton;
        QTimer::singleShot(0, this, &ActivationRefresh::Settled);
    } else if (pending && (event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::NonClientAreaMouseButtonPress)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == &window) {
            byClick = true;
        }
    }
    // The base result is passed on, so no event is ever swallowed.
    return QObject::eventFilter(watched, event);
}

void ActivationRefresh::Settled() {
    // Both flags are cleared before refresh runs, so an activation during the refresh starts a new
    // round.
    const bool click = byClick;
    pending = false;
    byClick = false;
    if (!click && !window.isMinimized() && allowed()) {
        refresh();
    }
}
