#pragma once

#include <QList>
#include <QString>

#include <functional>

class LanguageReader;

// What may go between the device and the local folder, and why a file did
// not go: one set of rules for the copy buttons, the arrow keys, drops on
// either pane and drags out to a file manager, and the plain words the
// program uses for each reason.
class TransferCheck {
public:
    // The largest file the device takes.
    static constexpr qint64 MaxDeviceFileSize = 65535;

    // Whether `name` is of the 8.3 form the device takes: at most 12
    // characters, at most 8 before the first dot and at most 3 after it, as
    // the device and the library count them (in bytes).
    static bool FitsDeviceName(const QString& name);
    // Whether a device file name can name a file in the local folder
    // (LocalFileName::IsUsable).
    static bool IsPlainFileName(const QString& name);
    // Why the local file at `localPath`, to be named `name` on the device,
    // cannot go to the device: a folder, not a local file, more than 65535
    // bytes, a name not of the 8.3 form. Empty when it can.
    static QString RefusalToDevice(const QString& localPath, const QString& name,
                                   const LanguageReader& texts);

    // A file that a run did not copy, and why.
    struct NotCopied {
        enum class Why {
            // The device has a file of that name (it is never overwritten).
            OnDevice,
            // The local file was kept: the user answered No.
            LocalKept,
            // The name cannot be a local file name.
            NotLocalName,
            // The library or the device refused it (`result`).
            Refused,
            // The user cancelled or stopped the run while it was under way.
            Cancelled,
            // The run had ended before this file.
            NotReached,
        };
        QString name;
        // Copies to the device: the local file.
        QString localPath;
        Why why = Why::NotReached;
        int result = 0;
    };
    // Why the library or the device refused a file, in plain words: the
    // rules above where they explain it (`localPath` may be empty), the
    // device, the line or the local disk, else the first line of
    // `libraryText` for the result.
    static QString RefusalReason(int result, const QString& localPath, const QString& name,
                                 const LanguageReader& texts,
                                 const std::function<QString(int)>& libraryText);
    // One line naming every file of `notCopied` and its reason, joined by
    // "; "; empty when the list is. `libraryText` gives the text of a
    // library result that the rules above do not explain.
    static QString Report(const QList<NotCopied>& notCopied, const LanguageReader& texts,
                          const std::function<QString(int)>& libraryText);
};
