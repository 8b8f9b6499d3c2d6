#include "QuarnUI.h"

#include "IniEx.h"
#include "LanguageReader.h"
#include "QtPrompter.h"
#include "QuarnUIDlg.h"
#include "SettingsKeys.h"
#include "Splash.h"
#include "StationWindow.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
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

void QuarnUI::DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("The Quarn File Loader: copies files between a folder and an embedded "
                       "device on a serial port.\n"
                       "The switches /Embedding and /Automation (also with \"-\") start it "
                       "without the splash screen."));
    // "-Embedding" is one word, not seven short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's own help option would add --help-all, which needs an
    // application object for Qt's options; the program's options suffice.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help and ends.")));
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("station"),
        QStringLiteral("Opens the station window with the station profile PROFILE instead of "
                       "the main window: it loads many devices at once."),
        QStringLiteral("PROFILE")));
}

std::optional<int> QuarnUI::AnswerWithoutWindow(int argc, char* argv[], const QString& version) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    DescribeOptions(parser);
    const bool parsed = parser.parse(arguments);
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool showVersion = parser.isSet(QStringLiteral("version"));
    const bool misused = !parsed && parser.unknownOptionNames().isEmpty();
    if (!help && !showVersion && !misused) {
        return std::nullopt;
    }
    // The help text names the program as it was started; an application
    // object without a display is enough for that.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarnui"));
    QCoreApplication::setApplicationVersion(version);
    if (misused) {
        std::fprintf(stderr, "quarnui: %s\nTry 'quarnui --help'.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (help) {
        std::fputs(qPrintable(parser.helpText()), stdout);
    } else {
        std::printf("quarnui %s\n", qPrintable(version));
    }
    return 0;
}

QString QuarnUI::StationProfile(const QStringList& arguments) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    parser.parse(arguments);
    return parser.value(QStringLiteral("station"));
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
