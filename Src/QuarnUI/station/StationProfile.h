#pragma once

#include "portmap/PortSpec.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class LanguageReader;

// A station profile: an INI file that says which ports a station loads,
// from which folder, and how.
//
//     [Station]
//     Ports=4,5,6                 ; COM numbers, device paths, usb:SERIAL, URLs, or all
//     Folder=/path/of/the/load/set
//     Verify=1                    ; read each copied file back
//     Record=/path/station.jsonl  ; the same JSON lines as trelmctl --record
//     Delete=0                    ; also remove device files the folder lacks
//     Locked=0                    ; 1: changing the profile needs the service password
//     Mode=baud=115200 parity=N data=8 stop=1   ; the line settings (optional)
//     [Tags]
//     line=3                      ; NAME=VALUE pairs every record carries
//
// Text after a ";" that follows a blank is a comment, as is a line that
// starts with ";" or "#". Keys are compared without regard to letter case.
class StationProfile {
public:
    // The line settings when the profile names none.
    static constexpr char DefaultMode[] = "baud=9600 parity=N data=8 stop=1";

    QString path;
    QList<trelm::portmap::PortSpec> ports;
    bool allPorts = false;
    QString folder;
    bool verify = false;
    QString record;
    bool deleteExtra = false;
    bool locked = false;
    QByteArray mode = DefaultMode;
    QList<QPair<QString, QString>> tags;

    // Reads the profile at `path`. What is wrong with its text (an unknown
    // key or section, a value that is no port, a flag that is not 0 or 1, a
    // missing Ports or Folder) is added to `problems` in the words of
    // `texts` (English where they lack them).
    static StationProfile Read(const QString& path, const LanguageReader& texts,
                               QStringList& problems);
    // What keeps the profile from being used on this machine now: a folder
    // that does not exist, a record file that cannot be written to, a port
    // that cannot exist here (a COM number the port map does not name, a
    // path that is no serial device).
    QStringList Check(const LanguageReader& texts) const;

    // The profile's text, as Read reads it back.
    QByteArray Text() const;
    // Writes the profile to `path` whole or not at all (a temporary file,
    // synced, then renamed). False with `error`.
    bool Write(const QString& path, QString& error) const;

    // The ports as a profile writes them ("4,5,usb:A1B2" or "all").
    QString PortsText() const;
    // Parses a Ports value; false with `problem` in words.
    static bool ParsePorts(const QString& value, QList<trelm::portmap::PortSpec>& ports,
                           bool& all, QString& problem);
};
