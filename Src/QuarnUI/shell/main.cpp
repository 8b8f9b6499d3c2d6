#include "QuarnUI.h"
#include "ReadProductVersion.h"
#include "WindowShownExit.h"

#include <QApplication>

#include <memory>
#include <optional>

// The version record of this program file, read by the splash and the about
// box; the four numbers come from the project's version in the build.
QUARN_PRODUCT_VERSION_RECORD(QUARN_VERSION_MAJOR, QUARN_VERSION_MINOR, QUARN_VERSION_PATCH,
                             QUARN_VERSION_TWEAK);

int main(int argc, char* argv[]) {
    // --help and --version need no display: they are answered before the
    // window's application object exists.
    const QString version = QString::number(QUARN_VERSION_MAJOR) + u'.' +
                            QString::number(QUARN_VERSION_MINOR) + u'.' +
                            QString::number(QUARN_VERSION_PATCH);
    if (const std::optional<int> status = QuarnUI::AnswerWithoutWindow(argc, argv, version)) {
        return *status;
    }
    QApplication application(argc, argv);
    // The menu entry quarnloader.desktop: a Wayland compositor ties the window
    // to it through this name (the window's app id); on X11 the entry's
    // StartupWMClass names the window's class, "quarnui".
    QGuiApplication::setDesktopFileName(QStringLiteral("quarnloader"));
    // Smoke tests of an installed program end it once a given window shows.
    std::unique_ptr<WindowShownExit> exitOnWindow;
    if (const QString window = qEnvironmentVariable("QUARN_EXIT_ON_WINDOW"); !window.isEmpty()) {
        exitOnWindow = std::make_unique<WindowShownExit>(window);
    }
    QuarnUI program;
    program.InitInstance(QApplication::arguments());
    return 0;
}
