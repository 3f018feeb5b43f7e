/*
 * Turns a start's route into fixed text; a value outside the enumerators gives a null string.
 */
#include "kdlaunch.h"

QString KdLaunch::routeName(Route route)
{
    switch (route) {
    case Route::Direct:
        return QStringLiteral("direct");
    case Route::DesktopUser:
        return QStringLiteral("desktop user");
    case Route::Fallback:
        return QStringLiteral("fallback");
    }
    return QString();
}
