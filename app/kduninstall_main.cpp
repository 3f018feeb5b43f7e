// kduninstall: the product's uninstaller. "kdpack make" writes it into the
// payload where the configuration's <uninstall> points, with the product's
// configuration and artwork appended, so it knows its product and lies in
// the version folder it removes.
//
//   uninstall.exe                        asks, removes, shows the outcome
//   uninstall.exe --quiet                no window, asks nothing
//   uninstall.exe --remove-added-files   what the user added to the version
//                                        folder goes too (the window's choice)
//
// Exit codes are the installer's (README).

#include "kdappendedbundle.h"
#include "kdartwork.h"
#include "kdfailure.h"
#include "kdfocusring.h"
#include "kdfonts.h"
#include "kdlog.h"
#include "kdself.h"
#include "kdsetupconfig.h"
#include "kduninstaller.h"
#include "kduninstallwindow.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QTranslator>

#include <cstdio>

namespace {

struct CommandLine
{
    bool quiet = false;
    bool removeAddedFiles = false;
};

bool parseCommandLine(int argc, char *argv[], CommandLine *line)
{
    for (const KdSelf::Argument &argument : KdSelf::arguments(argc, argv)) {
        if (argument.text == QLatin1String("--quiet")) {
            line->quiet = true;
        } else if (argument.text == QLatin1String("--remove-added-files")) {
            line->removeAddedFiles = true;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s; nothing was removed\n"
                                 "usage: %s [--quiet] [--remove-added-files]\n",
                         argv[0], qPrintable(argument.text), argv[0]);
            return false;
        }
    }
    return true;
}

// Before a window exists: standard error, and on Windows a message box
// unless nobody is there to read it.
int refuse(const char *program, const QString &why, int code, bool quiet)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(why));
    if (!quiet)
        KdSelf::showStartFailure(QStringLiteral("Uninstall"), why);
    return code;
}

void installTranslation(QCoreApplication &app, const QString &catalogue)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(catalogue))
        QCoreApplication::installTranslator(translator);
    else
        qDebug() << "cannot load" << catalogue;
}

int runQuietly(const KdUninstaller::Request &request)
{
    KdUninstaller uninstaller(request);
    const bool removed = uninstaller.run();
    for (const QString &path : uninstaller.kept())
        std::fprintf(stdout, "kept %s\n", qPrintable(QDir::toNativeSeparators(path)));
    if (!removed)
        std::fprintf(stderr, "uninstall failed: %s\nlog: %s\n", qPrintable(uninstaller.error()),
                     qPrintable(QDir::toNativeSeparators(currentLogFilePath())));
    return uninstaller.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    CommandLine line;
    if (!parseCommandLine(argc, argv, &line))
        return KdFailure::ExitCode::UsageRefused;

    QString error;
    if (!KdAppendedBundle::registerAppended(KdAppendedBundle::ownExecutable(), &error, true))
        return refuse(argv[0], error, KdFailure::ExitCode::BundleRefused, line.quiet);

    // The program's folder is about to go; on Windows a process's current
    // folder cannot be removed.
    QDir::setCurrent(QDir::tempPath());

    if (line.quiet) {
        QCoreApplication app(argc, argv);
        initLog();
        const KdSetupConfig config;
        KdUninstaller::Request request;
        if (!KdUninstaller::requestFor(config, QCoreApplication::applicationFilePath(), &request, &error))
            return refuse(argv[0], error, KdFailure::ExitCode::UnusableConfiguration, true);
        request.removeAddedFiles = line.removeAddedFiles;
        const int code = runQuietly(request);
        qDebug() << "exit code" << code;
        return code;
    }

    KdArtwork::useHighDpiImages();
    QApplication app(argc, argv);
    KdArtwork::preload({QStringLiteral(":/icon/close-button.png"), QStringLiteral(":/icon/minimize-button.png"),
                        QStringLiteral(":/icon/logo-normal.png"), QStringLiteral(":/icon/bg.png")});
    KdFonts::substituteWindowsFonts();
    initLog();
    installTranslation(app, QStringLiteral(":/translation/setup_zh.qm"));
    installTranslation(app, QStringLiteral(":/translation/qtbase_zh_CN.qm"));
    QApplication::setStyle(new KdFocusStyle);

    const KdSetupConfig config;
    KdUninstaller::Request request;
    if (!KdUninstaller::requestFor(config, QCoreApplication::applicationFilePath(), &request, &error))
        return refuse(argv[0], error, KdFailure::ExitCode::UnusableConfiguration, false);
    request.removeAddedFiles = line.removeAddedFiles;

    KdUninstallWindow window(request, config.DisplayName().trimmed());
    window.setLogFilePath(currentLogFilePath());
    window.show();
    const int loopResult = QApplication::exec();
    const int result = loopResult != 0 ? loopResult : window.exitCode();
    qDebug() << "exit code" << result;
    return result;
}
