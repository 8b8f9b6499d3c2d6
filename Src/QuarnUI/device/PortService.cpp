#include "PortService.h"

#include "portmap/PortMap.h"
#include "portmap/PortUsers.h"
#include "portmap/UucpLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using trelm::portmap::PortMap;
using trelm::portmap::PortUsers;

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromLocal(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

} // namespace

QString PortService::DevicePathOf(int port, const QString& portsFolder) {
    if (port <= 0 || port > static_cast<int>(PortMap::kHighestPort)) {
        return QString();
    }
    const PortMap map;
    const std::optional<PortMap::Port> entry =
        portsFolder.isEmpty()
            ? map.Find(static_cast<unsigned>(port))
            : std::optional<PortMap::Port>(
                  map.Examine(static_cast<unsigned>(port),
                              Local(portsFolder + QStringLiteral("/com") + QString::number(port))));
    if (!entry || !entry->Usable()) {
        return QString();
    }
    return FromLocal(entry->Shown());
}

bool PortService::ProbePort(const QString& devicePath) {
    const PortMap::Port port = PortMap().Examine(0, Local(devicePath));
    if (port.kind == PortMap::Kind::NetworkPort) {
        return true; // the server is asked when the port is used
    }
    if (port.kind != PortMap::Kind::SerialDevice) {
        return false; // missing, or no serial port: never opened
    }
    // A port another program uses is there; it is left alone, not opened.
    if (!PortUsers::Of(port.device, trelm::portmap::UucpLock::DefaultDir()).empty()) {
        return true;
    }
    const QByteArray path = QFile::encodeName(FromLocal(port.device));
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Refused access means another program holds the port (or we may
        // not use it): the port is there all the same.
        return errno == EACCES || errno == EBUSY || errno == EPERM;
    }
    // Opening raised DTR and RTS; drop them again at once so the device does
    // not see a connection come and go.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    termios settings{};
    const bool isSerialLine = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return isSerialLine;
}
