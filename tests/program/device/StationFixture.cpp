/*
 * Gives the station tests temporary port and work folders, points TRELM_PORTS at the port folder,
 * and reads the English texts and errors. Each plugged COM number owns a Bench, which holds an
 * emulated device and the pseudo-terminal server linked into the port folder. Helpers write load
 * files, the profile and read the JSON-lines record file.
 */
#include "StationFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdlib>

void StationFixture::SetUp() {
    ASSERT_TRUE(ports.isValid());
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir().mkpath(LoadFolder()));
    // The last argument 1 overwrites any TRELM_PORTS already set.
    setenv("TRELM_PORTS", ports.path().toLocal8Bit().constData(), 1);
    ASSERT_TRUE(texts.Load(QStringLiteral(QUARN_RESOURCES_DIR "/LANG_ENGLISH.txt")));
    ASSERT_TRUE(errors.Load(QStringLiteral(QUARN_RESOURCES_DIR "/ERR_ENGLISH.txt")));
}

void StationFixture::TearDown() {
    // Stops every server still plugged before the benches and folders go away with the fixture.
    for (auto& [com, bench] : benches) {
        bench->server.stop();
    }
    unsetenv("TRELM_PORTS");
}

void StationFixture::PutLoadFile(const QString& name, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        // Pattern varies by name length and position, e.g. "a.txt" (length 5) gives 155 at i=0 and
        // 162 at i=1; from byte 256 on, i>>8 shifts it further.
        bytes[i] = static_cast<char>((i * 7 + name.size() * 31 + (i >> 8)) & 0xFF);
    }
    QFile file(LoadFolder() + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), size);
}

QByteArray StationFixture::LoadBytes(const QString& name) const {
    QFile file(LoadFolder() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

devsim::Device& StationFixture::Plug(unsigned com) {
    // Unplugging first stops the old server and removes its link, so the new server can link under
    // the same number.
    Unplug(com);
    auto bench = std::make_unique<Bench>();
    std::string error;
    EXPECT_TRUE(bench->server.start(&error)) << error;
    EXPECT_TRUE(bench->server.linkInto(ports.path().toStdString(), com, &error)) << error;
    // Taken before the move; the unique_ptr keeps the Bench in place, so the reference holds until
    // Unplug.
    devsim::Device& device = bench->device;
    benches[com] = std::move(bench);
    return device;
}

void StationFixture::Unplug(unsigned com) {
    const auto found = benches.find(com);
    if (found == benches.end()) {
        return;
    }
    found->second->server.stop();
    // The link file is named "com" plus the number, inside the port folder.
    QFile::remove(ports.path() + QStringLiteral("/com") + QString::number(com));
    benches.erase(found);
}

QByteArray StationFixture::DeviceBytes(unsigned com, const char* name) const {
    // at() throws when nothing is plugged on com.
    const auto file = benches.at(com)->device.file(name);
    if (!file) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(file->data.data()),
                      static_cast<qsizetype>(file->data.size()));
}

void StationFixture::WriteProfile(const QStringList& lines) {
    QFile file(ProfilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join(u'\n').toUtf8() + '\n');
}

QList<QJsonObject> StationFixture::Records() const {
    QList<QJsonObject> records;
    QFile file(RecordPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    // Empty lines are skipped; a line that is not a JSON object gives an empty object.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            records.append(QJsonDocument::fromJson(line).object());
        }
    }
    return records;
}
