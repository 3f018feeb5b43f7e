// Loading the file-backed registry store: writes a hive of a given size in
// one of two shapes into a private XDG_CONFIG_HOME, then times reading one
// value from it (a full load and parse) and reports the peak RSS.
//
//   kdbench_registryload <megabytes> [siblings|values]
//
// siblings: one key per value under one parent (the shape whose lookups were
// quadratic); values: every value in one key. Hives over the store's limit
// are refused; the time then is the time to refuse.

#include "kdregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const double megabytes = args.value(1, QStringLiteral("3.9")).toDouble();
    const bool siblings = args.value(2, QStringLiteral("siblings")) == QLatin1String("siblings");
    const qint64 target = qint64(megabytes * 1024 * 1024);

    QByteArray text;
    int count = 0;
    if (!siblings)
        text += "[Software/Many]\n";
    while (text.size() < target) {
        if (siblings)
            text += QStringLiteral("[Software/Many/Key%1]\nValue=\"%1\"\n").arg(count).toUtf8();
        else
            text += QStringLiteral("Value%1=\"%1\"\n").arg(count).toUtf8();
        ++count;
    }
    QDir().mkpath(home.path() + QStringLiteral("/installer-registry"));
    QFile hive(home.path() + QStringLiteral("/installer-registry/HKEY_LOCAL_MACHINE.ini"));
    if (!hive.open(QIODevice::WriteOnly) || hive.write(text) != text.size())
        return 1;
    hive.close();

    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString key = siblings ? QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Many\\Key%1").arg(count - 1)
                                 : QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Many");
    const QString name = siblings ? QStringLiteral("Value") : QStringLiteral("Value%1").arg(count - 1);
    QElapsedTimer clock;
    clock.start();
    const QString found = KdRegistry::value(key, name).toString();
    const qint64 elapsed = clock.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "hive " << text.size() << " bytes, " << count << (siblings ? " sibling keys" : " values in one key")
        << ": " << (found.isEmpty() ? "refused" : "read") << " in " << elapsed << " ms, peak RSS "
        << usage.ru_maxrss / 1024 << " MB\n";
    return 0;
}
