#pragma once

#include <QFrame>

class LanguageReader;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class StationUnit;

// The tile of one port in the station window: the port and its adapter,
// the device's information, the state in words with a progress bar while a
// load set goes to the device, the devices passed and failed, and Stop and
// Again. Its colour follows the state: grey while waiting, blue while
// working, green when the device holds the load set, red when it failed.
//
// A unit may change many times a second (every packet of a copy); the tile
// shows the latest state at most ten times a second, so sixteen busy ports
// never keep the window from answering.
class StationTile : public QFrame {
    Q_OBJECT

public:
    StationTile(StationUnit& unit, const LanguageReader& texts, QWidget* parent = nullptr);

    // Shows the unit's state now.
    void Refresh();
    StationUnit& Unit() const { return unit; }

    static constexpr int RefreshMs = 100;

private:
    void RefreshSoon();

    StationUnit& unit;
    const LanguageReader& texts;
    QLabel* portLabel = nullptr;
    QLabel* deviceLabel = nullptr;
    QLabel* stateLabel = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* countsLabel = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* againButton = nullptr;
    QTimer* refreshTimer = nullptr;
};
