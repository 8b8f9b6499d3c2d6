#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class MainWindowMessages;
class QCommandLineParser;

// The application object: reads the command line, runs the main window
// modally and ends the program when it closes. While it lives it is the
// application-wide input filter that lets a key or click dismiss the splash.
class QuarnUI : public QObject {
    Q_OBJECT

public:
    // Needs the QApplication to exist; installs the input filter on it.
    QuarnUI();
    ~QuarnUI() override;

    // The start-up sequence: switches, splash, main window; or, with
    // "--station PROFILE", the station window alone until it is closed.
    // Always false, so the program ends when it returns.
    bool InitInstance(const QStringList& arguments);
    // The profile after "--station"; empty when the switch is not given.
    static QString StationProfile(const QStringList& arguments);

    // False when an argument after the program name is the switch
    // "Embedding" or "Automation" ("/" or "-" in front, any letter case).
    static bool SplashWanted(const QStringList& arguments);

    // The program's command-line options. A new option is added here and
    // read from a parser set up by this function where it is needed.
    static void DescribeOptions(QCommandLineParser& parser);

    // What the command line asks before any window: --help and --version
    // print and give the exit status, as does an option used wrongly; no
    // display is needed for them. nullopt: start the program. Options the
    // parser does not know (the switches, Qt's own such as -platform) are
    // left to the window. `version`: "1.0.0".
    static std::optional<int> AnswerWithoutWindow(int argc, char* argv[], const QString& version);

    // The main window while it runs, else nullptr.
    static MainWindowMessages* MainWindow() { return mainWindow; }

protected:
    // Offers every input event of the program to the splash first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The station window with the texts of the start-up folder's settings
    // (English where there are none), until it is closed.
    void RunStation(const QString& profile);

    static MainWindowMessages* mainWindow;
};
