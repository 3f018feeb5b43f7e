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
// Exit codes are the installer's (README). On Windows a running program's
// file cannot be removed: the program hands over to a copy of itself in the
// temporary folder (--copy-of, --after) and waits for its verdict, which
// the copy writes into its folder as soon as the outcome is known; the
// program then ends with the copy's exit code, and the copy removes the
// program's file once it has ended. Whoever waits for the uninstall command
// therefore waits for the removal and reads its outcome.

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
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTranslator>

#include <atomic>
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

// The file in the temporary copy's folder that carries its exit code to
// the program it stands in for.
QString verdictFileIn(const QString &folder)
{
    return folder + QStringLiteral("/verdict");
}

// Reads a verdict the copy has written (whole: it is renamed into place).
bool readVerdict(const QString &path, int *code)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    *code = file.readAll().trimmed().toInt(&number);
    return number;
}

// The copy's side: its exit code, written once, as soon as it is known.
class Verdict
{
public:
    explicit Verdict(bool forTheOriginal)
        : m_forTheOriginal(forTheOriginal)
    {
    }

    void report(int code)
    {
        if (!m_forTheOriginal || m_reported.exchange(true))
            return;
        const QString path = verdictFileIn(QFileInfo(KdSelf::executableFile()).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(code)) < 0 || !file.commit())
            std::fprintf(stderr, "cannot write the verdict %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                         qPrintable(file.errorString()));
    }

private:
    const bool m_forTheOriginal;
    std::atomic_bool m_reported{false};
};

// Where the system keeps a running program's file from being removed, the
// uninstaller runs from a temporary copy. True when the copy took over:
// *copy is it.
bool handOverToTemporaryCopy(const CommandLine &line, KdSelf::TemporaryCopy *copy)
{
    if (!line.copyOf.isEmpty() || !KdSelf::mustLeaveOwnFolderToRemoveIt())
        return false;
    QString error;
    const QStringList arguments = line.userArguments
        + QStringList{QLatin1String(kCopyOf), KdSelf::executableFile(), QLatin1String(kAfter),
                      QString::number(QCoreApplication::applicationPid())};
    if (KdSelf::startTemporaryCopy(arguments, copy, &error))
        return true;
    // In place it still removes everything but its own file, and says so.
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

// The program's side: waits, however long the copy's window stays open,
// for the copy's verdict, and returns it. A copy that ends without one
// (killed) is a failure.
int awaitVerdict(const KdSelf::TemporaryCopy &copy)
{
    const QString path = verdictFileIn(copy.folder);
    int code = KdFailure::ExitCode::Other;
    for (;;) {
        const bool copyRuns = KdRunLock::processExists(copy.pid);
        if (readVerdict(path, &code)) {
            QFile::remove(path);
            return code;
        }
        if (!copyRuns) {
            std::fprintf(stderr, "the uninstaller's copy in %s ended without telling its outcome\n",
                         qPrintable(QDir::toNativeSeparators(copy.folder)));
            return KdFailure::ExitCode::Other;
        }
        QThread::msleep(50);
    }
}

// The copy removes the program it stands in for last, once that program
// has its verdict and has ended.
void waitForTheOriginal(qint64 pid)
{
    for (int waited = 0; pid > 0 && waited < 30000 && KdRunLock::processExists(pid); waited += 50)
        QThread::msleep(50);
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

// Everything after the command line is read: the copy's or the in-place
// run, ending with its exit code.
int uninstall(int argc, char *argv[], const CommandLine &line, Verdict &verdict)
{
    QString error;
    if (!KdAppendedBundle::registerAppended(KdAppendedBundle::ownExecutable(), &error, true))
        return refuse(argv[0], error, KdFailure::ExitCode::BundleRefused, line.quiet);

    const auto outcomeKnown = [&verdict, &line](int code) {
        verdict.report(code);
        waitForTheOriginal(line.after);
    };

    if (line.quiet) {
        QCoreApplication app(argc, argv);
        initLog();
        const KdSetupConfig config;
        KdUninstaller::Request request;
        if (!KdUninstaller::requestFor(config, installedProgram(line), &request, &error))
            return refuse(argv[0], error, KdFailure::ExitCode::UnusableConfiguration, true);
        request.removeAddedFiles = line.removeAddedFiles;
        request.outcomeKnown = outcomeKnown;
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
    request.outcomeKnown = outcomeKnown;

    KdUninstallWindow window(request, config.DisplayName().trimmed());
    window.setLogFilePath(currentLogFilePath());
    window.show();
    const int loopResult = QApplication::exec();
    const int result = loopResult != 0 ? loopResult : window.exitCode();
    qDebug() << "exit code" << result;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    CommandLine line;
    if (!parseCommandLine(argc, argv, &line))
        return KdFailure::ExitCode::UsageRefused;
    // The program's folder is about to go; on Windows a process's current
    // folder cannot be removed.
    QDir::setCurrent(QDir::tempPath());

    KdSelf::TemporaryCopy copy;
    if (handOverToTemporaryCopy(line, &copy))
        return awaitVerdict(copy);
    Verdict verdict(!line.copyOf.isEmpty());
    const int code = uninstall(argc, argv, line, verdict);
    verdict.report(code);
    return code;
}
