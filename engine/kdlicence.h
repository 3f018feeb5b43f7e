#pragma once

#include <QByteArray>
#include <QString>

// The licence agreement the installer shows: one reading of it for the
// controller's text and the licence page.
namespace KdLicence {

// Where the bundle keeps it.
QString bundledPath();

// The text as shown: UTF-8 up to the first NUL byte.
QString textFromBytes(const QByteArray &bytes);

// The decoded file, or an empty text when it cannot be opened.
QString readText(const QString &path);

} // namespace KdLicence
