// The world of the station tests: a load set in a folder, emulated devices
// on real pseudo-terminals offered as COM ports through a TRELM_PORTS
// folder (a device can be unplugged and another plugged in on the same
// port), a profile file, and the record file the station writes.
#pragma once

#include "LanguageReader.h"
#include "RecordingPrompter.h"

#include "devsim/Device.h"
#include "devsim/PtyServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

class StationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of the load set: `size` bytes that differ from file to file.
    void PutLoadFile(const QString& name, int size);
    QByteArray LoadBytes(const QString& name) const;
    // An emulated device, plugged in as COM `com` (a new one replaces
    // whatever was plugged in there).
    devsim::Device& Plug(unsigned com);
    // Unplugs the device of COM `com`.
    void Unplug(unsigned com);
    devsim::Device& DeviceOn(unsigned com) { return benches.at(com)->device; }
    // The bytes of a device file; a null array when the device lacks it.
    QByteArray DeviceBytes(unsigned com, const char* name) const;
    // Writes the profile file from its lines.
    void WriteProfile(const QStringList& lines);
    // The record file's lines as JSON objects.
    QList<QJsonObject> Records() const;

    QString ProfilePath() const { return work.path() + QStringLiteral("/station.ini"); }
    QString LoadFolder() const { return work.path() + QStringLiteral("/load"); }
    QString RecordPath() const { return work.path() + QStringLiteral("/station.jsonl"); }

    struct Bench {
        devsim::Device device;
        devsim::PtyServer server{device};
    };

    QTemporaryDir ports;
    QTemporaryDir work;
    std::map<unsigned, std::unique_ptr<Bench>> benches;
    RecordingPrompter prompter;
    LanguageReader texts;
    LanguageReader errors;
};
