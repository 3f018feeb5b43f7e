// kdpack: packs a directory into the installer's payload archive, checks an
// existing archive against the same rules, or makes a finished installer from
// the prebuilt stub.
//
//   kdpack [--method zstd|deflate] <directory> <out.zip>      (default zstd)
//   kdpack --check <in.zip>
//   kdpack make --stub <kdsetup-stub> --payload <directory or .zip>
//               --config <installConfig.xml> --license <licence.txt> -o <installer>
//               [--icon <icon.png>] [--artwork <folder>] [--uninstaller-stub <kduninstall>]
//               [--method zstd|deflate]
//               [--sign-pkcs12 <file.p12> [--sign-password-file <file>] [--timestamp-url <url>]]
//   kdpack uninstaller --stub <kduninstall> --config <installConfig.xml> -o <uninstaller>
//               [--artwork <folder>] [--sign-pkcs12 ...]

#include "kdinstallermaker.h"
#include "kdpacker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream &err)
{
    err << "usage: kdpack [--method zstd|deflate] <directory> <out.zip>\n"
           "       kdpack --check <in.zip>\n"
           "       kdpack make --stub <kdsetup-stub> --payload <directory or .zip>\n"
           "                   --config <installConfig.xml> --license <licence.txt> -o <installer>\n"
           "                   [--icon <icon.png>] [--artwork <folder of images>]\n"
           "                   [--uninstaller-stub <kduninstall>]\n"
           "                   [--method zstd|deflate]\n"
           "                   (--method: how files are compressed; default zstd, and a .zip\n"
           "                    payload is kept as stored unless a method is given)\n"
           "                   [--sign-pkcs12 <file.p12> [--sign-password-file <file>]\n"
           "                    [--timestamp-url <url>]]   (Windows stubs; needs osslsigncode)\n"
           "       kdpack uninstaller --stub <kduninstall> --config <installConfig.xml> -o <uninstaller>\n"
           "                   [--artwork <folder of images>] [--sign-pkcs12 ...]\n";
    return 2;
}

// The configuration reader reports its progress as debug lines meant for the
// installer's log; the tool says only its verdict.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QTextStream(stderr) << message << '\n';
}

// "make" writes an installer (whose payload gets the uninstaller when it has
// none); "uninstaller" writes only the uninstaller, for an installer built
// from source (the demo product's).
int makeInstaller(const QStringList &args, QTextStream &err, bool uninstallerOnly)
{
    QCommandLineParser parser;
    const QCommandLineOption stub(QStringLiteral("stub"), QString(), QStringLiteral("file"));
    const QCommandLineOption payload(QStringLiteral("payload"), QString(), QStringLiteral("path"));
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("file"));
    const QCommandLineOption license(QStringLiteral("license"), QString(), QStringLiteral("file"));
    const QCommandLineOption output(QStringLiteral("o"), QString(), QStringLiteral("file"));
    const QCommandLineOption icon(QStringLiteral("icon"), QString(), QStringLiteral("file"));
    const QCommandLineOption signPkcs12(QStringLiteral("sign-pkcs12"), QString(), QStringLiteral("file"));
    const QCommandLineOption signPassword(QStringLiteral("sign-password-file"), QString(), QStringLiteral("file"));
    const QCommandLineOption timestamp(QStringLiteral("timestamp-url"), QString(), QStringLiteral("url"));
    const QCommandLineOption artwork(QStringLiteral("artwork"), QString(), QStringLiteral("folder"));
    const QCommandLineOption uninstaller(QStringLiteral("uninstaller-stub"), QString(), QStringLiteral("file"));
    const QCommandLineOption method(QStringLiteral("method"), QString(), QStringLiteral("name"));
    parser.addOptions({stub, payload, config, license, output, icon, signPkcs12, signPassword, timestamp, artwork,
                       uninstaller, method});
    if (!parser.parse(QStringList{QStringLiteral("kdpack")} + args)) {
        err << "kdpack: " << parser.errorText() << '\n';
        return usage(err);
    }
    const QList<const QCommandLineOption *> required = uninstallerOnly
        ? QList<const QCommandLineOption *>{&stub, &config, &output}
        : QList<const QCommandLineOption *>{&stub, &payload, &config, &license, &output};
    for (const QCommandLineOption *option : required) {
        if (!parser.isSet(*option)) {
            err << "kdpack: make needs " << (option == &output ? "-o" : "--") << option->names().first() << '\n';
            return usage(err);
        }
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(err);

    qInstallMessageHandler(quietDebug);
    KdInstallerMaker::Inputs inputs{parser.value(stub),         parser.value(payload),
                                          parser.value(config),       parser.value(license),
                                          parser.value(output),       parser.value(icon),
                                          parser.value(signPkcs12),   parser.value(signPassword),
                                          parser.value(timestamp),    parser.value(artwork),
                                          parser.value(uninstaller),  parser.value(method)};
    QString error;
    QStringList notes;
    if (uninstallerOnly)
        inputs.uninstallerStub = inputs.stub;
    const bool made = uninstallerOnly ? KdInstallerMaker::makeUninstaller(inputs, &error, &notes)
                                      : KdInstallerMaker::make(inputs, &error, &notes);
    if (!made) {
        err << "kdpack: " << error << '\n';
        return 1;
    }
    QTextStream out(stdout);
    for (const QString &note : qAsConst(notes))
        out << "kdpack: " << note << '\n';
    return 0;
}

int packWithMethod(const QString &name, const QString &sourceDir, const QString &zipPath, QTextStream &err)
{
    KdPacker::Method method = KdPacker::Method::Zstd;
    if (!KdPacker::methodNamed(name, &method)) {
        err << "kdpack: --method: " << name << ": neither deflate nor zstd\n";
        return usage(err);
    }
    QString error;
    if (!KdPacker::pack(sourceDir, zipPath, method, &error)) {
        err << "kdpack: " << error << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // "kdpack make out.zip" still packs a folder named "make".
    if (args.size() > 2 && args.first() == QLatin1String("make"))
        return makeInstaller(args.mid(1), err, false);
    if (args.size() > 2 && args.first() == QLatin1String("uninstaller"))
        return makeInstaller(args.mid(1), err, true);
    if (args.size() == 4 && args.first() == QLatin1String("--method"))
        return packWithMethod(args.at(1), args.at(2), args.at(3), err);
    if (args.size() != 2)
        return usage(err);

    const bool checking = args.at(0) == QLatin1String("--check");
    QString error;
    const bool ok = checking ? KdPacker::check(args.at(1), &error)
                             : KdPacker::pack(args.at(0), args.at(1), KdPacker::Method::Zstd, &error);
    if (!ok) {
        err << "kdpack: " << error << '\n';
        return 1;
    }
    return 0;
}
