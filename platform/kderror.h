#pragma once

#include <QString>

// How the platform layer and the engine report a failure: the function
// returns false and, when the caller passes a `QString *error`, sets it to one
// plain English sentence naming what failed (a path, a key) and the system's
// reason. *error is left alone on success.
namespace KdError {

// Sets *error when it was asked for and returns false, so that a failing
// branch reads `return KdError::fail(error, ...);`.
inline bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The system's text for an errno value on Linux, a Win32 error code on
// Windows (FormatMessageW there).
inline QString systemText(int code)
{
    return qt_error_string(code);
}

} // namespace KdError
