#include "kdappendedbundle.h"
#include "kdartwork.h"
#include "kdcompat.h"
#include "kdfocusring.h"
#include "kdfonts.h"
#include "kdinstancemark.h"
#include "kdlog.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QTextCodec>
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

// The folder named on the command line, or an empty string with *refused
// set when its bytes do not decode to a name that encodes back to them: the
// installer would then work in another folder than the one named.
QString decodedFolderArgument(const char *argument, bool *refused)
{
    const QByteArray bytes(argument);
    QTextCodec::ConverterState state;
    const QString folder = QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    *refused = state.invalidChars > 0 || state.remainingChars > 0 || QFile::encodeName(folder) != bytes;
    return *refused ? QString() : folder;
}

void logClosingLine()
{
    for (int i = 0; i < 3; ++i)
        qDebug() << u8"kdlive setup  C'est la vie (；´д｀)=3";
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything reads the bundle: a bundle appended by "kdpack make"
    // takes the place of the compiled-in payload, configuration and licence.
    QString bundleError;
    if (!KdAppendedBundle::registerAppended(KdAppendedBundle::ownExecutable(), &bundleError)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(bundleError));
        return 1;
    }

    // One argument: the folder of an installed earlier version, replaced at
    // once. Checked before anything is written or shown.
    QString updateFolder;
    if (argc == 2) {
        bool refused = false;
        updateFolder = decodedFolderArgument(argv[1], &refused);
        if (refused) {
            std::fprintf(stderr, "%s: the folder given on the command line cannot be decoded in the system's "
                                 "character encoding; nothing was installed\n", argv[0]);
            return 2;
        }
    }

    markCompatibilityAssistantPersisted();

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

    if (argc == 2) {
        qDebug() << "define installPath " << updateFolder;
        window->setUserDefinePath(updateFolder);
    }

    const int result = QApplication::exec();
    logClosingLine();

    delete window;
    delete app;
    return result;
}
