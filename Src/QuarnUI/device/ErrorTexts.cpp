/*
 * Turns library result codes, device error codes and program error codes into message texts from
 * the error-message file. Library indexes the result-code name table and either looks the name up
 * or shows it as it stands, and for device refusals it appends the device's own error text through
 * Device. OpenFailure builds on Library and, for a port node this user may not open, adds the
 * permission hint.
 */
#include "ErrorTexts.h"

#include "LanguageReader.h"
#include "PortPermission.h"
#include "PortService.h"
#include "TextKeys.h"

namespace {

// Library result codes whose message is the text of their key; the others
// show the key's name as it stands.
bool LibraryCodeIsLookedUp(int code) {
    switch (code) {
    case TRELM_ERROR_BAD_PARAMETERS:
    case TRELM_ERROR_COMPORT_NOT_OPENED:
    case TRELM_ERROR_COMM_FAILED:
    case 7: // shares the key of code 6
    case TRELM_ERROR_UNEXPECTED_DATA:
    case TRELM_ERROR_DEVICE_ERROR:
    case TRELM_ERROR_NOT_SUPPORTED:
    case TRELM_ERROR_DEVICE_UNKNOWN_CMD:
        return true;
    default:
        return false;
    }
}

const char* ProgramErrorKey(int code) {
    switch (code) {
    case 2:
        return TextKeys::ERROR_FILE_NOT_FOUND;
    case 3:
        return TextKeys::ERROR_PATH_NOT_FOUND;
    case 4:
        return TextKeys::ERROR_TOO_MANY_OPEN_FILES;
    case 5:
        return TextKeys::ERROR_ACCESS_DENIED;
    case 1124:
        return TextKeys::ERR_FILECACHE_UPDATE;
    case 1126:
        return TextKeys::ERR_FILE_CACHE_NOT_FOUND;
    case 1128:
        return TextKeys::ERR_LANG_FILE_NOT_FOUND;
    case 1129:
        return TextKeys::ERR_UNABLE_TO_CHANGE_LANG;
    case 1130:
        return TextKeys::ERR_NO_COMPORTS;
    default:
        return TextKeys::NA_WTF;
    }
}

} // namespace

QString ErrorTexts::Library(const LanguageReader& errors, int code, TRELM_DeviceError deviceError) {
    // The range check guards the index into RESULT_CODE_NAMES below; any code outside it gives an
    // empty text.
    if (code < TRELM_ERROR_UNKNOWN || code > TRELM_ERROR_DEVICE_UNKNOWN_CMD) {
        return QString();
    }
    const QString key = QLatin1String(TextKeys::RESULT_CODE_NAMES[code]);
    QString text = LibraryCodeIsLookedUp(code) ? errors.GetText(key) : key;
    // Only these two results carry a device error worth showing, so only they get the device's
    // text appended after a line break.
    if (code == TRELM_ERROR_DEVICE_ERROR || code == TRELM_ERROR_DEVICE_UNKNOWN_CMD) {
        text += QStringLiteral("\nDeviceError was :") + Device(errors, deviceError);
    }
    return text;
}

QString ErrorTexts::Device(const LanguageReader& errors, TRELM_DeviceError deviceError) {
    // Guards the index into DEVICE_ERROR_NAMES; codes above the last named one give an empty text.
    if (deviceError > TRELM_DEVICE_ERROR_MAX_ERROR) {
        return QString();
    }
    return errors.GetText(QLatin1String(TextKeys::DEVICE_ERROR_NAMES[deviceError]));
}

QString ErrorTexts::Program(const LanguageReader& errors, int code) {
    // Codes without a case fall to the default key in ProgramErrorKey, so a key is always looked
    // up.
    return errors.GetText(QLatin1String(ProgramErrorKey(code)));
}

QString ErrorTexts::OpenFailure(const LanguageReader& errors, int result, int port) {
    QString text = Library(errors, result, TRELM_DEVICE_ERROR_MAX_ERROR);
    // The hint is only considered for this failure with a concrete port; a search (port 0) has no
    // single device node to check.
    if (result == TRELM_ERROR_COMPORT_NOT_OPENED && port > 0) {
        const QString device = PortService::DevicePathOf(port);
        if (PortPermission::IsDenied(device)) {
            text += QStringLiteral("\n\n") + PortPermission::Hint(errors, {device});
        }
    }
    return text;
}
