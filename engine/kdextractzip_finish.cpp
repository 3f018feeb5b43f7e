#include "kdextractzip.h"

#include <QDebug>

// Completion of an extraction: for now the outcome is only passed on.
// Registration and the clean-up of older versions or of a failed attempt
// belong here.
void KdExtractZip::slotFinished(bool success, const QString &errorstring)
{
    qDebug() << Q_FUNC_INFO << success << errorstring;
    qDebug() << "emit sigSetupFinished";
    emit sigSetupFinished(success, errorstring);
}
