#pragma once

#include "SortedComboBox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MainWindowMessages;

// The drop-down list of the COM ports present on this machine. Every entry
// names the port number and what is behind it: the device, links resolved
// ("COM 7 — /dev/pts/3"), or the address of a port on the network ("COM 5 —
// rfc2217://lab-server:2217"); for a USB adapter what the system knows of it
// ("COM 33 — /dev/ttyUSB0 (FTDI FT232R USB UART, serial A1B2C3)"), its
// latency timer when that holds replies back, a port another program uses,
// and a port this user may not open. The texts around the values come from
// the language file. Each entry carries the port number as its data (the
// port map's entry shows as its tool tip); the list is sorted by text, so
// "COM 10" comes between "COM 1" and "COM 2". The dialogs that use it add
// "AUTO" (data 0).
//
// The ports are the port map's (trelm/portmap, the same map the device link
// opens ports by): the TRELM_PORTS folder, when that variable names one, or
// the fixed table of tty devices with hardware behind them. A TRELM_PORTS
// that cannot be a port map lists nothing, and MapProblem() says why. Every
// candidate must then pass a probe of the port itself, which leaves ports
// that other programs use alone. When every port listed is one this user
// may not open, the main window is told so, and shows how to get the
// permission.
class ComPortSelector : public SortedComboBox {
    Q_OBJECT

public:
    struct Candidate {
        int number = 0;
        QString devicePath; // the port map's entry
    };

    explicit ComPortSelector(MainWindowMessages& mainWindow, QWidget* parent = nullptr);
    ~ComPortSelector() override;

    // Where the fixed table looks: sysfs (default "/sys") and the device
    // folder (default "/dev").
    void SetSystemRoots(const QString& sysfsRoot, const QString& devRoot);

    // Adds one entry per port found. When none is found the main window is
    // sent program error 1130 and the answer is false. The probes run here,
    // on the calling thread.
    bool FillPorts();
    // The same through the main window's device link, when it has one: the
    // probes wait for the device operation under way and never run while
    // the library opens a port; `done` gets FillPorts' answer. Without a
    // link the ports are probed at once.
    void FillPortsLater(std::function<void(bool)> done);
    // The port number of the selected entry; -1 when nothing is selected.
    int GetSelectedPort() const;
    // Selects the entry whose data is `port`; none when no entry has it.
    void SelectPort(int port);

    // The ports that may exist, ascending, before the probe.
    QList<Candidate> FindCandidates() const;
    // Why the port map names no port at all (TRELM_PORTS names something
    // that cannot be a port map); empty when it can be used.
    QString MapProblem() const;
    // Notes on the ports listed: adapters whose latency timer holds replies
    // back, with how to fix it; empty when there is nothing to say.
    QString PortNotes() const { return portNotes; }

private:
    // The text of the entry of COM `number` at the device `devicePath`
    // (links resolved, or an address) with what else is known of it.
    QString EntryText(int number, const QString& devicePath, const QStringList& details) const;
    // A text of the language file, or `english` when the file lacks it.
    QString Text(const char* key, const char* english) const;
    // Adds the entries of the candidates that passed their probe.
    bool AddProbed(const QList<Candidate>& candidates, const QList<bool>& present);

    MainWindowMessages& mainWindow;
    QString sysfsRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    QString portNotes;
};
