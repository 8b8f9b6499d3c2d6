/*
 * Fixture helpers for the copy tests put files on the emulated device and in the local folder,
 * start the window under test, select rows and read results back. Settle waits until the device
 * link is idle, and ExpectSettled then checks that the window is back in its resting state.
 */
#include "CopyShell.h"

#include "FileList.h"
#include "LanguageReader.h"
#include "ProgramFolder.h"
#include "QuarnUIDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

// The base SetUp runs first; then every filelib file beside the program, hidden ones included, is
// removed so that no file library carries over from an earlier test.
void CopyShell::SetUp() {
    DeviceShell::SetUp();
    // Every test starts without a file library beside the program.
    const QString program = ProgramFolder::Path();
    ASSERT_FALSE(program.isEmpty()) << "the test program runs without its own folder";
    QDir folderOfProgram(program);
    for (const QString& name :
         folderOfProgram.entryList({QStringLiteral("filelib*")}, QDir::Files | QDir::Hidden)) {
        ASSERT_TRUE(QFile::remove(folderOfProgram.filePath(name))) << name.toStdString();
    }
}

CopyWindow& CopyShell::StartCopyWindow() {
    auto* started = new CopyWindow;
    // Resetting the owner deletes any earlier window first; the returned reference stays valid
    // until the next start or until the fixture resets window.
    window.reset(started);
    EXPECT_TRUE(started->Start());
    // Counters are zeroed after Start so that rebuilds and loads count only what the test itself
    // triggers.
    started->ResetCounts();
    return *started;
}

QByteArray CopyShell::Content(qint64 size, int seed) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) {
        // Byte i is (7i + 31·seed + i/251) mod 256: with seed 1, bytes 0 and 1 are 31 and 38, and
        // with seed 2, byte 0 is 62. The i/251 term shifts the pattern so that it does not repeat
        // every 256 bytes.
        bytes[i] = static_cast<char>((i * 7 + seed * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

void CopyShell::PutDevice(const char* name, const QByteArray& data, std::uint16_t attributes) {
    devsim::NvFile file = File(name, 0, attributes);
    file.data.assign(data.begin(), data.end());
    Put(file);
}

void CopyShell::PutLocalBytes(const QString& name, const QByteArray& data) {
    QFile file(folder.LocalFolder() + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray CopyShell::LocalBytes(const QString& name) const {
    QFile file(folder.LocalFolder() + u'/' + name);
    // A missing or unreadable file reads as empty, like an empty file; LocalExists tells these
    // apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CopyShell::LocalExists(const QString& name) const {
    return QFileInfo::exists(folder.LocalFolder() + u'/' + name);
}

QByteArray CopyShell::DeviceBytes(const char* name) const {
    const auto file = device.file(name);
    if (!file) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(file->data.data()),
                      static_cast<qsizetype>(file->data.size()));
}

void CopyShell::Select(FileList& list, std::initializer_list<const char*> names) {
    list.clearSelection();
    for (const char* name : names) {
        // A failed ASSERT returns from Select only, leaving the rows selected so far still
        // selected.
        const int row = RowOf(list, QString::fromLatin1(name));
        ASSERT_GE(row, 0) << "no row " << name;
        list.topLevelItem(row)->setSelected(true);
    }
}

void CopyShell::SelectAll(FileList& list) {
    list.clearSelection();
    for (int row = 0; row < list.RowCount(); ++row) {
        list.topLevelItem(row)->setSelected(true);
    }
}

// Matches column 0 exactly and case-sensitively, and returns the first such row or -1.
int CopyShell::RowOf(const FileList& list, const QString& name) {
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.RowText(row, 0) == name) {
            return row;
        }
    }
    return -1;
}

QString CopyShell::LangText(const char* key) const {
    return window->LangReader().GetText(QLatin1String(key));
}

QString CopyShell::LocalPrefix() const {
    return folder.LocalFolder() + u'/';
}

void CopyShell::ExpectSettled() const {
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(window->updatesEnabled());
    EXPECT_FALSE(window->HoldRefresh());
    EXPECT_FALSE(window->HoldDeviceList());
    EXPECT_EQ(window->Progress(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

void CopyShell::Settle() {
    // A timeout after 30 s fails the test but returns only from this helper, so the caller's later
    // checks still run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsDeviceBusy(); }, 30000));
}

DeviceLink::Listing CopyShell::ReadListing() {
    DeviceLink::Listing listing;
    bool answered = false;
    // The callback fills the local variables by reference while qWaitFor processes events; on a 20
    // s timeout the listing is returned default-constructed.
    window->Link().ReadListing(false, window.get(), [&](const DeviceLink::Listing& answer) {
        listing = answer;
        answered = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    return listing;
}
