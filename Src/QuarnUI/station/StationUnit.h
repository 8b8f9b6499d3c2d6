#pragma once

#include "DeviceJob.h"
#include "DeviceLink.h"

#include "loadset/Record.h"
#include "portmap/PortSpec.h"
#include "portmap/PrivatePortMap.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class DeviceSession;
class LanguageReader;
class LoadSetJob;
class QTimer;

// One port of a station: it waits for a device on the port, gives every
// device that answers the load set (only what differs, by the rules of
// trelmctl's sync, read back when asked), writes a record line per file and
// device, and counts the devices that passed and failed. A device is
// handled again only after it went away and came back, or when the
// operator presses Again. The port has a device session of its own, in a
// helper process of its own, so a silent or failing device never holds up
// another port, and the window never waits on the line.
class StationUnit : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        Waiting,    // no device on the port (no node, or none answered yet)
        Connecting, // the port is opened and the device asked for its files
        NoAnswer,   // the port is there but no device answers; asked again soon
        Loading,    // the load set goes to the device
        Verifying,  // a copied file is read back
        Done,       // the device holds the load set
        Failed,     // the device did not get the whole load set
        Stopped,    // the operator stopped the port
    };

    // What every port of the station does.
    struct Settings {
        QString folder;
        bool verify = false;
        bool deleteExtra = false;
        QByteArray mode;
        trelm::loadset::Record::Tags tags;
        std::string toolVersion;
    };
    // Appends a record line; false with the reason when it could not.
    using RecordSink = std::function<bool(const std::string& line, std::string& error)>;

    StationUnit(const trelm::portmap::PortSpec& port, const Settings& settings, RecordSink record,
                const LanguageReader& texts, const LanguageReader& errors,
                QObject* parent = nullptr);
    ~StationUnit() override;

    // Begins watching the port.
    void Start();
    // Ends the work under way at once; the port is left alone until Again.
    void Stop();
    // Handles the device on the port now, also one that was handled.
    void Again();

    const trelm::portmap::PortSpec& Port() const { return port; }
    Phase GetPhase() const { return phase; }
    // The state in words: "Waiting for a device", "Loading file 2 of 5:
    // table.dat", "Failed: config.ini — the device refused the file".
    QString StateText() const;
    // The port as lists show it, and its USB adapter's serial number (empty
    // when none).
    QString PortText() const;
    QString AdapterSerial() const { return adapterSerial; }
    // The device's information values, once it answered.
    bool DeviceInfo(std::uint32_t& value1, std::uint32_t& value2) const;
    // The file under way (1-based) of how many; the packets of its copy.
    int FileIndex() const { return fileIndex; }
    int FileCount() const { return fileCount; }
    int PacketsDone() const { return packetsDone; }
    int PacketsTotal() const { return packetsTotal; }
    int Passed() const { return passed; }
    int FailedCount() const { return failedCount; }
    // The session, for tests.
    DeviceSession& Session() const { return *session; }

    // How often the port is looked at, and how soon a port whose device did
    // not answer is asked again.
    static constexpr int PollMs = 1000;
    static constexpr int RetryMs = 3000;
    // How often a handled device is asked whether it is still there.
    static constexpr int PresenceMs = 2000;
    // From when on a device that has not answered counts as silent.
    static constexpr int SilentAfterMs = 2000;

signals:
    // Something the tile shows has changed.
    void Changed();
    // A device was handled: passed or not.
    void DeviceEnded(bool passed);

private:
    // The device node the port leads to now (links resolved), and whether
    // it is there; a network port always is.
    struct Node {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        dev_t special = 0;
        QString path;
        bool SameAs(const Node& other) const {
            return present == other.present && device == other.device && inode == other.inode &&
                   special == other.special && path == other.path;
        }
    };
    Node Look();
    // Points the session at the port as it is now.
    bool Aim(const Node& node);
    void Poll();
    void Connect();
    void CheckPresence();
    void Load(const DeviceLink::Listing& listing);
    void OnLoadEnded(LoadSetJob& job, DeviceJob::Outcome outcome);
    void WriteRecord(const trelm::loadset::Record::Entry& entry);
    void SetPhase(Phase next);
    void EndDevice(bool ok, const QString& reason);
    QString LibraryText(int result) const;

    trelm::portmap::PortSpec port;
    Settings settings;
    RecordSink record;
    const LanguageReader& texts;
    const LanguageReader& errors;
    std::unique_ptr<DeviceSession> session;
    trelm::portmap::PrivatePortMap privateMap;
    QTimer* pollTimer = nullptr;
    Phase phase = Phase::Waiting;
    bool started = false;
    // The node the device that was handled last sat on.
    Node handledNode;
    qint64 nextTryMs = 0;
    qint64 connectStartMs = 0;
    qint64 nextPresenceMs = 0;
    QString reason;
    QString currentFile;
    QString adapterSerial;
    QString shownDevice;
    int fileIndex = 0;
    int fileCount = 0;
    int packetsDone = 0;
    int packetsTotal = 0;
    int passed = 0;
    int failedCount = 0;
    std::uint32_t sentCount = 0;
    std::uint32_t unchangedCount = 0;
    bool recordFailed = false;
    QString recordError;
    trelm::loadset::Record::Device recordDevice;
    QPointer<LoadSetJob> loading;
};
