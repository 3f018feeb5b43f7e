// LumenhallLauncher: starts the main program that lies beside it, detached
// and in its own folder, notes the start in a small log and exits. Its
// arguments (for example a link of a registered URL scheme) are passed on.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace {

const char MainProgram[] = "Lumenhall.exe";

QString logFilePath()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lumenhall");
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QStringLiteral("/launcher.log");
}

bool appendLaunchLine(const QString &program)
{
    const QString path = logFilePath();
    QFile log(path);
    if (path.isEmpty() || !log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    QTextStream out(&log);
    out.setCodec("UTF-8");
    out << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << " launched " << program << '\n';
    out.flush();
    return log.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QString folder = QCoreApplication::applicationDirPath();
    const QString program = QDir(folder).absoluteFilePath(QLatin1String(MainProgram));

    if (!QProcess::startDetached(program, QCoreApplication::arguments().mid(1), folder)) {
        err << "LumenhallLauncher: cannot start " << program << '\n';
        return 1;
    }
    // The program is running; a log that cannot be written is only worth a warning.
    if (!appendLaunchLine(program))
        err << "LumenhallLauncher: cannot write the launcher log\n";
    return 0;
}
