#pragma once

#include "trelm.h"

#include <QString>

class LanguageReader;

// The texts of the main window's error messages, from the error-message
// file: library result codes (some by the text of their key, the others by
// the key's name as it stands, the device's refusals with the device's own
// error), device error codes and program error codes.
class ErrorTexts {
public:
    // The message of a library result; with the device error code of the
    // failed call for the results of a device that refused a command. Empty
    // for 0 and codes above 19.
    static QString Library(const LanguageReader& errors, int code, TRELM_DeviceError deviceError);
    // The text of a device error code; empty outside 0 to 27.
    static QString Device(const LanguageReader& errors, TRELM_DeviceError deviceError);
    // The text of a program error code ("NA//wtf" for the codes without one).
    static QString Program(const LanguageReader& errors, int code);
    // The message of a failed open of COM `port`: the library's message, and
    // when the port's device node exists but this user may not open it, how
    // to get the permission.
    static QString OpenFailure(const LanguageReader& errors, int result, int port);
};
