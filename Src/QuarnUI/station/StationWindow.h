#pragma once

#include "StationProfile.h"

#include "loadset/RecordFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class LanguageReader;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class StationTile;
class StationUnit;

// The station: loads many devices at once, one tile per port of its
// profile. Every device that answers on a listed port gets the load set by
// the rules of trelmctl's sync (only what differs), read back when the
// profile asks, with a record line per file and device; a silent or failing
// device never holds up the others, and the window never waits on a line.
//
// The profile is read and checked when the station starts; its problems
// (a missing folder, an unknown key, a port that does not exist, a record
// file that cannot be written) are said in words, and nothing is loaded
// until they are fixed ("Check again" reads the profile anew). A locked
// profile is changed only with the service password.
class StationWindow : public QWidget {
    Q_OBJECT

public:
    StationWindow(const QString& profilePath, const LanguageReader& texts,
                  const LanguageReader& errors, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Reads and checks the profile, and starts the ports when it has no
    // problem. False when it has.
    bool Start();
    // File -> Station...: asks for a profile to open or to create (a new
    // name opens the profile editor first). The window shows, started;
    // nullptr when the user cancelled.
    static StationWindow* OpenOrCreate(QWidget* parent, const LanguageReader& texts,
                                       const LanguageReader& errors);

    const StationProfile& Profile() const { return profile; }
    QStringList Problems() const { return problems; }
    const QList<StationUnit*>& Units() const { return units; }
    // The devices that passed and failed since the start, over all ports.
    int Passed() const;
    int Failed() const;

    // How often "all" looks for new ports.
    static constexpr int ScanMs = 2000;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StopAll();
    void AddUnit(const trelm::portmap::PortSpec& port);
    void ScanPorts();
    void ShowProblems();
    void UpdateTotals();
    void EditProfile();
    bool AppendRecord(const std::string& line, std::string& error);

    QString profilePath;
    const LanguageReader& texts;
    const LanguageReader& errors;
    StationProfile profile;
    QStringList problems;
    QList<StationUnit*> units;
    QList<StationTile*> tiles;
    trelm::loadset::RecordFile recordFile;
    QLabel* headerLabel = nullptr;
    QLabel* problemsLabel = nullptr;
    QPushButton* checkButton = nullptr;
    QPushButton* editButton = nullptr;
    QWidget* problemsBox = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* totalsLabel = nullptr;
    QTimer* scanTimer = nullptr;
};
