/*
 * Finds the version record that the build placed in a program file by reading the whole file and
 * scanning it for the marker, and names the running program's own file. Failures come back as
 * errno values, so callers can report them like a failed system call.
 */
#include "ReadProductVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// The record may sit at any byte offset, so memcpy reads the word unaligned, in host byte order.
uint32_t ReadWord(const char* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

uint32_t ReadProductVersion(const QString& filePath, int& major, int& minor, int& build) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // QFile keeps no errno; ask the file system what is wrong.
        const QFileInfo info(filePath);
        if (!info.exists()) {
            return ENOENT;
        }
        return info.isDir() ? EISDIR : EACCES;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return EIO;
    }

    const char* begin = content.constData();
    const char* end = begin + content.size();
    // std::end of the 16-byte array includes its terminating NUL, so all 16 bytes must match.
    const auto marker = std::begin(PRODUCT_VERSION_MARKER);
    const auto markerEnd = std::end(PRODUCT_VERSION_MARKER);
    const std::boyer_moore_horspool_searcher searcher(marker, markerEnd);
    for (const char* at = std::search(begin, end, searcher); at != end;
         at = std::search(at + 1, end, searcher)) {
        // A hit this close to the end cannot hold a full record, and every later hit is closer
        // still.
        if (end - at < static_cast<std::ptrdiff_t>(sizeof(ProductVersionRecord))) {
            break;
        }
        const uint32_t ms = ReadWord(at + offsetof(ProductVersionRecord, productVersionMS));
        const uint32_t ls = ReadWord(at + offsetof(ProductVersionRecord, productVersionLS));
        const uint32_t check = ReadWord(at + offsetof(ProductVersionRecord, check));
        if (check != ProductVersionCheck(ms, ls)) {
            continue; // the marker text alone, not a record
        }
        major = static_cast<int>(ms >> 16);
        minor = static_cast<int>(ms & 0xFFFFu);
        build = static_cast<int>(ls & 0xFFFFu);
        return 0;
    }
    return ENODATA;
}

QString OwnProgramFile() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
