/*
 * Watches the application's events for the first Show of a top-level widget with the given object
 * name, then writes one line describing it to the standard error stream and ends the process with
 * status 0. The line holds the object name and quoted title, then each group box title and button
 * text in findChildren order.
 */
#include "WindowShownExit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {
QString Quoted(const QString& text) {
    return u'"' + text + u'"';
}
} // namespace

WindowShownExit::WindowShownExit(QString objectName, QObject* parent)
    : QObject(parent), objectName(std::move(objectName)) {
    // Filtering at the application object sees the events of every widget, windows made later
    // included.
    QCoreApplication::instance()->installEventFilter(this);
}

QString WindowShownExit::Describe(const QWidget& window) {
    QString line = QStringLiteral("quarnui: shown ") + window.objectName() + u' ' +
                   Quoted(window.windowTitle());
    const QList<QWidget*> children = window.findChildren<QWidget*>();
    for (const QWidget* child : children) {
        if (const auto* group = qobject_cast<const QGroupBox*>(child)) {
            line += u' ' + Quoted(group->title());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            line += u' ' + Quoted(button->text());
        }
    }
    return line;
}

bool WindowShownExit::eventFilter(QObject* watched, QEvent* event) {
    if (!seen && event->type() == QEvent::Show && watched->isWidgetType() &&
        watched->objectName() == objectName) {
        auto* window = static_cast<QWidget*>(watched);
        // A child widget with that name is passed over, and seen stays false, so a later window
        // can still match.
        if (window->isWindow()) {
            seen = true;
            // After the show has been handled, so that the window is on the
            // screen with its texts in place.
            QTimer::singleShot(0, window, [window] {
                std::fprintf(stderr, "%s\n", Describe(*window).toUtf8().constData());
                // The _exit below skips the C library's flushing at exit, so the line is flushed
                // here.
                std::fflush(stderr);
                ::_exit(0);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
