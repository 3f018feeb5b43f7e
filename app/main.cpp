#include "kdappendedbundle.h"
#include "kdartwork.h"
#include "kdcompat.h"
#include "kdextractzip.h"
#include "kdfailure.h"
#include "kdfocusring.h"
#include "kdfonts.h"
#include "kdinitcustomactionitem.h"
#include "kdinstancemark.h"
#include "kdlog.h"
#include "kdpath.h"
#include "kdself.h"
#include "kdsystem.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QList>
#include <QTranslator>

#include <cstdio>

namespace {

void installTranslation(QApplication &app, const QString &catalogue, const char *failure)
{
    // Parented to the application: lives exactly as long as it.
    auto *translator = new QTranslator(&app);
    if (translator->load(catalogue))
        QCoreApplication::installTranslator(translator);
    else
        qDebug() << failure;
}

void logClosingLine()
{
    for (int i = 0; i < 3; ++i)
        qDebug() << u8"kdlive setup  C'est la vie (；´д｀)=3";
}

// What the command line asks for: one folder (an installed earlier version,
// replaced at once; with more than one the wizard starts) and the options. An argument beginning with
// "--" is always an option, so a mistyped option never becomes a folder.
struct CommandLine
{
    bool silent = false;
    bool hasFolder = false;
    QString folder;
};

// False, with the exit code in *code and the reason printed, when the
// command line is refused before anything is written or shown.
bool parseCommandLine(int argc, char *argv[], CommandLine *line, int *code)
{
    const QList<KdSelf::Argument> arguments = KdSelf::arguments(argc, argv);
    QList<KdSelf::Argument> folders;
    for (const KdSelf::Argument &argument : arguments) {
        if (argument.text.startsWith(QLatin1String("--"))) {
            if (argument.text == QLatin1String("--silent")) {
                line->silent = true;
                continue;
            }
            std::fprintf(stderr, "%s: unknown option %s; nothing was installed\n"
                                 "usage: %s [--silent] [folder of the installed version]\n",
                         argv[0], qPrintable(argument.text), argv[0]);
            *code = KdFailure::ExitCode::UsageRefused;
            return false;
        }
        folders.append(argument);
    }
    // The wizard waits for the user when it is not told which folder to
    // update; a silent run has nobody to ask.
    if (folders.size() > 1) {
        if (!line->silent)
            return true;
        std::fprintf(stderr, "%s: more than one folder given; nothing was installed\n", argv[0]);
        *code = KdFailure::ExitCode::UsageRefused;
        return false;
    }
    if (folders.isEmpty())
        return true;
    // Bytes that do not decode would name another folder once decoded.
    if (!folders.first().decoded) {
        std::fprintf(stderr, "%s: the folder given on the command line cannot be decoded in the system's "
                             "character encoding; nothing was installed\n", argv[0]);
        *code = KdFailure::ExitCode::FolderUndecodable;
        return false;
    }
    line->folder = KdPath::commandLineFolder(folders.first().text, KdPath::nativeSeparator());
    line->hasFolder = true;
    return true;
}

// An installation without a window: the given folder is updated, or the
// product is installed into its default folder (the --silent flag stands
// for the consent the welcome page asks for). The new version is not
// started. Returns the run's exit code.
// What the run left of earlier versions, for the caller of a silent run.
void reportLeftovers(const KdExtractZip &controller)
{
    const auto print = [](const char *what, const QStringList &paths) {
        for (const QString &path : paths)
            std::fprintf(stdout, "%s %s\n", what, qPrintable(path));
    };
    print("kept", controller.keptPlaces());
    print("removed at restart", controller.removedAtRestart());
    print("not removed", controller.notRemoved());
    std::fflush(stdout);
}

int runSilently(const CommandLine &line)
{
    KdExtractZip controller;
    if (line.hasFolder) {
        qDebug() << "silent update of " << line.folder;
        controller.setDefineInstallPath(true);
        controller.setStartsAfterUpdate(false);
        controller.setInstallPath(line.folder);
    } else {
        // Where the wizard would propose: an earlier installation's base, else Program Files.
        QString folder = controller.earlierInstallBase();
        if (folder.isEmpty())
            folder = KdInitCustomActionItem::defaultInstallPath(KdSystem::programFilesFolder(),
                                                                KdPath::nativeSeparator());
        qDebug() << "silent installation into " << folder;
        controller.setInstallPath(folder);
        const qulonglong needed = controller.unzipFileSize();
        if (needed >= controller.driverSpace()) {
            qDebug() << "not enough space: need" << needed << "free" << controller.driverSpace();
            return KdFailure::exitCode(KdFailure::Reason::NotEnoughSpace);
        }
    }
    // A run refused at once may finish before the event loop runs.
    int code = -1;
    QObject::connect(&controller, &KdExtractZip::sigSetupFinished, &controller,
                     [&controller, &code](bool success, const QString &error) {
        qDebug() << "silent run finished" << success << error;
        reportLeftovers(controller);
        code = KdFailure::exitCode(controller.failureReason());
        QCoreApplication::exit(code);
    });
    controller.begineExtract();
    return code >= 0 ? code : QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Checked before anything is written or shown.
    CommandLine line;
    int refusedCode = 0;
    if (!parseCommandLine(argc, argv, &line, &refusedCode))
        return refusedCode;

    // Before anything reads the bundle: a bundle appended by "kdpack make"
    // takes the place of the compiled-in payload, configuration and licence.
    QString bundleError;
    if (!KdAppendedBundle::registerAppended(KdAppendedBundle::ownExecutable(), &bundleError)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(bundleError));
        // A silent run's caller reads the exit code; nobody is there to click.
        if (!line.silent)
            KdSelf::showStartFailure(QStringLiteral("Setup"),
                                     QStringLiteral("This installer is damaged and cannot install anything:\n%1")
                                         .arg(bundleError));
        return KdFailure::ExitCode::BundleRefused;
    }

    markCompatibilityAssistantPersisted();

    if (line.silent) {
        QCoreApplication app(argc, argv);
        initLog();
        const int code = runSilently(line);
        logClosingLine();
        return code;
    }

    KdArtwork::useHighDpiImages();
    auto *app = new QApplication(argc, argv);
    // Decoded on a helper thread while the window is being built.
    KdArtwork::preload(KdArtwork::bundledImages());
    KdFonts::substituteWindowsFonts();
    initLog();
    installTranslation(*app, QStringLiteral(":/translation/setup_zh.qm"), "load trans fail");
    // Qt's own dialogs (the folder dialog) in the installer's language.
    installTranslation(*app, QStringLiteral(":/translation/qtbase_zh_CN.qm"), "load qt trans fail");
    // The orange focus ring replaces the style's own focus rectangle.
    QApplication::setStyle(new KdFocusStyle);

    auto *window = new MainWindow();
    window->setLogFilePath(currentLogFilePath());
    // A second installer of the product says so before anything is clicked.
    window->claimInstance(KdInstanceMark::defaultFolder());
    window->show();

    if (line.hasFolder) {
        qDebug() << "define installPath " << line.folder;
        window->setUserDefinePath(line.folder);
    }

    // Every way out ends the loop with quit(); the outcome decides the code.
    const int loopResult = QApplication::exec();
    const int result = loopResult != 0 ? loopResult : window->exitCode();
    qDebug() << "exit code" << result;
    logClosingLine();

    delete window;
    delete app;
    return result;
}
