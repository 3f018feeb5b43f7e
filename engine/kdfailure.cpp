#include "kdfailure.h"

namespace KdFailure {

Reason fromWorkerMessage(const QString &message)
{
    if (message.isEmpty())
        return Reason::None;
    if (message == QLatin1String("disk full"))
        return Reason::NotEnoughSpace;
    if (message == QLatin1String("create file fail") || message == QLatin1String("write file fail")
            || message == QLatin1String("zip file or outpath is empty"))
        return Reason::CannotWrite;
    if (message == QLatin1String("zip file open fail") || message == QLatin1String("read file fail")
            || message.startsWith(QLatin1String("unsafe entry")))
        return Reason::DamagedPackage;
    return Reason::Other;
}

QString name(Reason reason)
{
    switch (reason) {
    case Reason::None: return QStringLiteral("none");
    case Reason::NotEnoughSpace: return QStringLiteral("not enough space");
    case Reason::CannotWrite: return QStringLiteral("cannot write");
    case Reason::DamagedPackage: return QStringLiteral("damaged package");
    case Reason::AnotherInstallRunning: return QStringLiteral("another installation running");
    case Reason::UnusableConfiguration: return QStringLiteral("unusable configuration");
    case Reason::Other: break;
    }
    return QStringLiteral("other");
}

} // namespace KdFailure
