/*
 * Applies the transfer rules and turns the files a run did not copy into one line of plain
 * reasons. RefusalToDevice checks a local file against the device's limits. RefusalReason tries
 * those checks first, then the device's own refusals, then the line or disk reasons, then the
 * library's text. Report picks one text for each NotCopied reason and calls RefusalReason only for
 * refused files.
 */
#include "TransferCheck.h"

#include "LanguageReader.h"
#include "LocalFileName.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include "trelm.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The key is taken as Latin-1 for the lookup.
QString Text(const LanguageReader& texts, const char* key) {
    return texts.GetText(QLatin1String(key));
}

// The plain reason for a file that the line or the local disk stopped: the
// library's own texts for these results are bare result names.
QString LineOrDiskReason(int result, const LanguageReader& texts) {
    // The port and line results share one text and the local I/O result has its own; any other
    // result gives an empty reason, so the caller tries its next source.
    switch (result) {
    case TRELM_ERROR_COMPORT_NOT_OPENED:
    case TRELM_ERROR_COMM_FAILED:
    case TRELM_ERROR_COMM_FAILED_TIMEOUT:
    case TRELM_ERROR_COMM_FAILED_CHKSUM:
        return Text(texts, TextKeys::DROP_NO_ANSWER);
    case TRELM_ERROR_PC_FILE_IO_FAILED:
        return Text(texts, TextKeys::DROP_LOCAL_IO);
    default:
        return QString();
    }
}

} // namespace

bool TransferCheck::FitsDeviceName(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    // Bytes of the local file name encoding are counted, so a name of 12 characters or fewer can
    // still fail when some characters take more than one byte; an empty name fails.
    if (bytes.isEmpty() || bytes.size() > 12) {
        return false;
    }
    // Only the first dot splits the name: "REPORT.TXT" has a base of 6 and an extension of 3 and
    // fits; "A.B.C" has the extension "B.C", 3 bytes, and fits; "ABCDEFGHI.TX" is 12 bytes, but
    // its base of 9 fails.
    const qsizetype dot = bytes.indexOf('.');
    const qsizetype base = dot < 0 ? bytes.size() : dot;
    const qsizetype extension = dot < 0 ? 0 : bytes.size() - dot - 1;
    return base <= 8 && extension <= 3;
}

bool TransferCheck::IsPlainFileName(const QString& name) {
    return LocalFileName::IsUsable(name);
}

QString TransferCheck::RefusalToDevice(const QString& localPath, const QString& name,
                                       const LanguageReader& texts) {
    const QFileInfo info(localPath);
    // A folder is checked before isFile, because a folder is no file and would otherwise get the
    // not-a-file reason.
    if (info.isDir()) {
        return Text(texts, TextKeys::DROP_FOLDER);
    }
    if (localPath.isEmpty() || !info.isFile()) {
        return Text(texts, TextKeys::DROP_NOT_FILE);
    }
    // Size comes before the name, so a large file with a bad name is reported as too large;
    // exactly 65535 bytes still passes.
    if (info.size() > MaxDeviceFileSize) {
        return Text(texts, TextKeys::DROP_TOO_LARGE);
    }
    if (!FitsDeviceName(name)) {
        return Text(texts, TextKeys::DROP_BAD_NAME);
    }
    return QString();
}

QString TransferCheck::RefusalReason(int result, const QString& localPath, const QString& name,
                                     const LanguageReader& texts,
                                     const std::function<QString(int)>& libraryText) {
    // The rules say it in plain words where they can: the library refuses
    // what they refuse.
    QString reason;
    // Without a local path, as for copies from the device, the local rules are skipped and the
    // result alone decides.
    if (!localPath.isEmpty()) {
        reason = RefusalToDevice(localPath, name, texts);
    }
    // The device's refusals get the device text only when the local rules found nothing, so the
    // more exact reason wins.
    if (reason.isEmpty() &&
        (result == TRELM_ERROR_DEVICE_ERROR || result == TRELM_ERROR_DEVICE_UNKNOWN_CMD)) {
        reason = Text(texts, TextKeys::DROP_REFUSED_BY_DEVICE);
    }
    if (reason.isEmpty()) {
        reason = LineOrDiskReason(result, texts);
    }
    // section keeps the whole text when it has no line break; an empty library text leaves the
    // reason empty.
    if (reason.isEmpty()) {
        // The first line of the library's message.
        reason = libraryText(result).section(u'\n', 0, 0);
    }
    return reason;
}

QString TransferCheck::Report(const QList<NotCopied>& notCopied, const LanguageReader& texts,
                              const std::function<QString(int)>& libraryText) {
    // An empty list gives no report at all, not the template with nothing in it.
    if (notCopied.isEmpty()) {
        return QString();
    }
    QStringList entries;
    for (const NotCopied& file : notCopied) {
        QString reason;
        // Only Refused looks at the result and the local path; every other reason has a fixed
        // text.
        switch (file.why) {
        case NotCopied::Why::OnDevice:
            reason = Text(texts, TextKeys::DROP_ON_DEVICE);
            break;
        case NotCopied::Why::LocalKept:
            reason = Text(texts, TextKeys::DROP_LOCAL_KEPT);
            break;
        case NotCopied::Why::NotLocalName:
            reason = Text(texts, TextKeys::DROP_NOT_LOCAL_NAME);
            break;
        case NotCopied::Why::Cancelled:
            reason = Text(texts, TextKeys::DROP_CANCELLED);
            break;
        case NotCopied::Why::NotReached:
            reason = Text(texts, TextKeys::DROP_NOT_REACHED);
            break;
        case NotCopied::Why::Refused:
            reason = RefusalReason(file.result, file.localPath, file.name, texts, libraryText);
            break;
        }
        // Each entry is the file name, an em dash, then its reason.
        entries.append(file.name + QStringLiteral(" \u2014 ") + reason);
    }
    // All entries go into the template as one argument.
    return TextTemplate::Fill(Text(texts, TextKeys::STB_NOT_COPIED),
                              {entries.join(QStringLiteral("; "))});
}
