#include "QuarnUI.h"

#include "IniEx.h"
#include "LanguageReader.h"
#include "QtPrompter.h"
#include "QuarnUIDlg.h"
#include "SettingsKeys.h"
#include "Splash.h"
#include "StationWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

MainWindowMessages* QuarnUI::mainWindow = nullptr;

QuarnUI::QuarnUI() {
    // Messages and folder pickers are Qt's own unless a test installs
    // another prompter.
    static QtPrompter standardPrompter;
    Prompter::SetStandard(&standardPrompter);
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

QuarnUI::~QuarnUI() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool QuarnUI::SplashWanted(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(u'/') && !argument.startsWith(u'-')) {
            continue;
        }
        const QString name = argument.mid(1);
        if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

QString QuarnUI::StationProfile(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--station"));
    return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

void QuarnUI::RunStation(const QString& profile) {
    // The language of the program's settings in the start-up folder, when
    // there are any; the station's texts have English forms of their own.
    const QString folder = QDir::currentPath() + u'/';
    IniEx settings;
    LanguageReader texts;
    LanguageReader errors;
    if (settings.Load(folder + QLatin1String(SettingsKeys::SETTINGS_FILE_NAME), false, false, true,
                      false)) {
        texts.LoadFromFolder(folder, settings.ReadValue(QLatin1String(SettingsKeys::APPLICATION),
                                                        QLatin1String(SettingsKeys::LANGUAGE),
                                                        QString()));
        errors.LoadFromFolder(folder, settings.ReadValue(QLatin1String(SettingsKeys::APPLICATION),
                                                         QLatin1String(SettingsKeys::ERROR_FILE),
                                                         QString()));
    }
    StationWindow station(QFileInfo(profile).absoluteFilePath(), texts, errors);
    station.show();
    station.Start();
    QApplication::exec();
}

bool QuarnUI::InitInstance(const QStringList& arguments) {
    if (const QString profile = StationProfile(arguments); !profile.isEmpty()) {
        RunStation(profile);
        return false;
    }
    Splash::SetSplashEnabled(SplashWanted(arguments));
    QuarnUIDlg dialog(nullptr);
    // A library call still blocked on a silent line when the window has
    // gone: its files are saved by then, so the program ends without
    // waiting for the library to give up (the kernel releases the port).
    dialog.SetBusyExit([] {
        std::fflush(nullptr);
        ::_exit(0);
    });
    mainWindow = &dialog;
    dialog.exec();
    mainWindow = nullptr;
    return false;
}

bool QuarnUI::eventFilter(QObject* watched, QEvent* event) {
    if (Splash::FilterSplashMessage(event)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}
