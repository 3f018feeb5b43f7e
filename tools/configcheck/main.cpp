// kdconfigcheck <installConfig.xml>
// Exit 0 when the installer would install with this configuration; else 1
// and one line on stderr: "INSTALLER_CONFIG: <path>: <problem>", the problem
// naming the element. Usage errors exit 2.

#include "kdsetupconfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The reader reports its progress as debug lines meant for the installer's
// log; the tool says only its verdict.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QTextStream(stderr) << message << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        err << "usage: kdconfigcheck <installConfig.xml>\n";
        return 2;
    }
    const QString path = QFileInfo(args.first()).absoluteFilePath();
    const KdSetupConfig config(path);
    QString problem;
    if (!config.checkUsable(&problem)) {
        err << "INSTALLER_CONFIG: " << path << ": " << problem << '\n';
        return 1;
    }
    return 0;
}
