#pragma once

// The installer and what it carries, as built in this build tree.

#include <QString>

namespace KdTest {

QString installerPath();
QString payloadZipPath();
QString installerConfigPath();

} // namespace KdTest
