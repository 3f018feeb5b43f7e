#include "kdcompat.h"

#include "kderror.h"
#include "kdregistry.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The marker is written before the application object exists, when
// QCoreApplication::applicationFilePath() cannot answer yet.
QString runningExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Empty where the system has no /proc.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace

bool markCompatibilityAssistantPersisted(QString *error)
{
    const QString key = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
        "Compatibility Assistant\\Persisted");
    const QString executable = runningExecutablePath();
    // An empty name would address the key's default value instead.
    if (executable.isEmpty())
        return KdError::fail(error, QStringLiteral("the running executable's path is unknown"));
    return KdRegistry::setValueInExistingKey(key, executable, QVariant(quint32(1)), error);
}
