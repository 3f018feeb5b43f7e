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
// Exit codes are the installer's (README). On Windows the program first
// hands over to a copy of itself in the temporary folder (--copy-of, --after)
// and ends with 0: a running program's file cannot be removed there.

#include "kdappendedbundle.h"
#include "kdartwork.h"
#include "kdfailure.h"
#include "kdfocusring.h"
#include "kdfonts.h"
#include "kdlog.h"
#include "kdrunlock.h"
#include "kdself.h"
#include "kdsetupconfig.h"
#include "kduninstaller.h"
#include "kduninstallwindow.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QThread>
#include <QTranslator>

#include <cstdio>

namespace {

struct CommandLine
{
    bool quiet = false;
    bool removeAddedFiles = false;
    // Set by the uninstaller for its temporary copy (Windows): the program
    // in the installation it stands in for, and that program's process,
    // which must have ended before its file can go.
    QString copyOf;
    qint64 after = 0;
    QStringList userArguments;
};

const char kCopyOf[] = "--copy-of";
const char kAfter[] = "--after";

bool parseCommandLine(int argc, char *argv[], CommandLine *line)
{
    const QList<KdSelf::Argument> arguments = KdSelf::arguments(argc, argv);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i).text;
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--quiet")) {
            line->quiet = true;
        } else if (argument == QLatin1String("--remove-added-files")) {
            line->removeAddedFiles = true;
        } else if (argument == QLatin1String(kCopyOf) && hasValue) {
            line->copyOf = arguments.at(++i).text;
            continue;
        } else if (argument == QLatin1String(kAfter) && hasValue) {
            line->after = arguments.at(++i).text.toLongLong();
            continue;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s; nothing was removed\n"
                                 "usage: %s [--quiet] [--remove-added-files]\n",
                         argv[0], qPrintable(argument), argv[0]);
            return false;
        }
        line->userArguments.append(argument);
    }
    return true;
}

// Where the system keeps a running program's file from being removed, the
// uninstaller runs from a temporary copy and ends at once; the copy waits
// for it to end. True when the copy took over.
bool handOverToTemporaryCopy(const CommandLine &line)
{
    if (!line.copyOf.isEmpty() || !KdSelf::mustLeaveOwnFolderToRemoveIt())
        return false;
    QString error;
    const QStringList arguments = line.userArguments
        + QStringList{QLatin1String(kCopyOf), KdSelf::executableFile(), QLatin1String(kAfter),
                      QString::number(QCoreApplication::applicationPid())};
    if (KdSelf::startTemporaryCopy(arguments, &error))
        return true;
    // In place it still removes everything but its own file, and says so.
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

// The program the copy stands in for ends right after starting it.
void waitForTheOriginal(qint64 pid)
{
    for (int waited = 0; pid > 0 && waited < 30000 && KdRunLock::processExists(pid); waited += 100)
        QThread::msleep(100);
}

// The uninstaller as its installation put it: this program, or the one
// this temporary copy stands in for.
QString installedProgram(const CommandLine &line)
{
    return line.copyOf.isEmpty() ? QCoreApplication::applicationFilePath() : QDir::fromNativeSeparators(line.copyOf);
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

    if (handOverToTemporaryCopy(line))
        return KdFailure::ExitCode::Success;
    waitForTheOriginal(line.after);
    // The program's folder is about to go; on Windows a process's current
    // folder cannot be removed.
    QDir::setCurrent(QDir::tempPath());

    if (line.quiet) {
        QCoreApplication app(argc, argv);
        initLog();
        const KdSetupConfig config;
        KdUninstaller::Request request;
        if (!KdUninstaller::requestFor(config, installedProgram(line), &request, &error))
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
    if (!KdUninstaller::requestFor(config, installedProgram(line), &request, &error))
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
