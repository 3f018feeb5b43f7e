// Renders every wizard page and state to PNG files, offscreen and in Chinese,
// so that the pages can be looked at without running the installer.
//
//   kdrender <output directory>

#include "kdartwork.h"
#include "kdinitalpage.h"
#include "kdfonts.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

// Both free-space figures are bytes chosen around this size: 41 GiB and some is far above its
// roughly 217 MiB, while 100 MiB (104857600) is below it, which gives the "-disabled" pictures.
const qint64 payloadSize = 227376699;
// The LL suffix makes the product 64-bit; 41 * 1024 * 1024 * 1024 would overflow a 32-bit int.
const qint64 freeSpace = 41LL * 1024 * 1024 * 1024 + 123456789;
const qint64 tooLittleSpace = 100LL * 1024 * 1024;
// A fixed path, so that the pictures do not depend on who renders them.
const char examplePath[] = "/opt/";
// Named as the installer names its log files: start time and a UUID.
const char exampleLogPath[] =
    "/root/.local/share/kdsetup/logs/2024-05-17 09_41_12.283.{e082e98e-5825-4f0c-9b5e-3a7d21c4b6f1}.utf8.log";

// One stream shared by the helpers and main(), built on the first call and flushed when it is
// destroyed at exit.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Draws the page as it stands, so callers put it in its final state first. The path goes to stderr
// on success too, and false means the PNG could not be written.
bool save(QWidget *page, const QDir &dir, const QString &name)
{
    page->show();
    // Lets the events queued by show() and by the earlier setters be handled before the picture is
    // taken.
    QApplication::processEvents();
    const QString file = dir.filePath(name + QStringLiteral(".png"));
    if (!page->grab().save(file)) {
        err() << "cannot write " << file << '\n';
        return false;
    }
    err() << file << '\n';
    return true;
}

// Goes through the button's own click, so the page reacts as it would to a user. Without a child
// of that name nothing happens and the page keeps its state.
void clickButton(QWidget *page, const char *name)
{
    if (auto button = page->findChild<QPushButton *>(QLatin1String(name)))
        button->click();
}

bool renderWelcome(const QDir &dir, bool custom, bool enough)
{
    KdInitalPage page;
    page.setSpace(payloadSize, enough ? freeSpace : tooLittleSpace);
    // Replaces whatever folder the page starts with. The object name must match a line edit in the
    // page, since the result is used unchecked.
    page.findChild<QLineEdit *>(QStringLiteral("dirInput"))->setText(QLatin1String(examplePath));
    if (custom)
        clickButton(&page, "customEnterBtn");
    // Custom with too little space gives "welcome-custom-disabled"; quick with enough gives
    // "welcome-quick".
    const QString name = QStringLiteral("welcome-%1%2")
                             .arg(custom ? QStringLiteral("custom") : QStringLiteral("quick"),
                                  enough ? QString() : QStringLiteral("-disabled"));
    return save(&page, dir, name);
}

bool renderLicence(const QDir &dir)
{
    KdLicensePage page;
    page.resize(600, 450);
    return save(&page, dir, QStringLiteral("licence"));
}

bool renderProgress(const QDir &dir, int percent)
{
    KdSetUpPage page;
    // The context and source text together are the catalogue key; if either differs from the
    // catalogue, the English text is drawn.
    page.setProgressText(QCoreApplication::translate("MainWindow", "Setuping..."));
    page.setCloseEnabled(false);
    page.setProgress(percent);
    return save(&page, dir, QStringLiteral("progress-%1").arg(percent));
}

bool renderResult(const QDir &dir, bool success)
{
    KdSetUpFinishedPage page;
    page.setSetupResult(success);
    page.setFailureReason(KdFailure::Reason::NotEnoughSpace);
    page.setLogFilePath(QLatin1String(exampleLogPath));
    return save(&page, dir, success ? QStringLiteral("result-success") : QStringLiteral("result-failure"));
}

// The failure page for each class the user can act on.
bool renderFailureReasons(const QDir &dir)
{
    // NotEnoughSpace is absent because renderResult() already draws it as "result-failure".
    const std::pair<KdFailure::Reason, const char *> reasons[] = {
        {KdFailure::Reason::CannotWrite, "cannot-write"},
        {KdFailure::Reason::DamagedPackage, "damaged-package"},
        {KdFailure::Reason::AnotherInstallRunning, "another-install"},
        {KdFailure::Reason::UnusableConfiguration, "unusable-config"},
    };
    bool ok = true;
    for (const auto &reason : reasons) {
        // A new page for each reason, so nothing set for one picture carries over to the next.
        KdSetUpFinishedPage page;
        page.setSetupResult(false);
        page.setFailureReason(reason.first);
        page.setLogFilePath(QLatin1String(exampleLogPath));
        // save() stands left of && so that the remaining pictures are still written after one
        // fails.
        ok = save(&page, dir, QStringLiteral("result-failure-%1").arg(QLatin1String(reason.second))) && ok;
    }
    return ok;
}

// The consent box unticked: the install button disabled, its tooltip says why.
bool renderUnticked(const QDir &dir)
{
    KdInitalPage page;
    page.setSpace(payloadSize, freeSpace);
    // click() toggles, so this picture depends on the page starting with the box ticked.
    page.findChild<QCheckBox *>(QStringLiteral("protoCheck"))->click();
    return save(&page, dir, QStringLiteral("welcome-quick-unticked"));
}

// The states in which the custom panel says beside its button why it is
// disabled, and the quick panel while another installer is open.
bool renderBlocked(const QDir &dir)
{
    bool ok = true;
    {
        KdInitalPage page;
        page.setSpace(payloadSize, freeSpace);
        page.findChild<QCheckBox *>(QStringLiteral("protoCheck"))->click();
        clickButton(&page, "customEnterBtn");
        ok = save(&page, dir, QStringLiteral("welcome-custom-unticked")) && ok;
    }
    {
        KdInitalPage page;
        page.findChild<QLineEdit *>(QStringLiteral("dirInput"))->clear();
        page.setSpace(payloadSize, 0);
        clickButton(&page, "customEnterBtn");
        ok = save(&page, dir, QStringLiteral("welcome-custom-nofolder")) && ok;
    }
    {
        KdInitalPage page;
        page.setSpace(payloadSize, freeSpace);
        page.setOtherInstallerRunning(true);
        ok = save(&page, dir, QStringLiteral("welcome-quick-other-installer")) && ok;
    }
    return ok;
}

bool renderCleanup(const QDir &dir)
{
    KdSetUpPage page;
    page.setCloseEnabled(false);
    page.setProgress(100);
    page.slotShowCleanup();
    return save(&page, dir, QStringLiteral("progress-cleanup"));
}

bool renderNoShortcut(const QDir &dir)
{
    KdSetUpFinishedPage page;
    page.setSetupResult(true);
    page.setShortcutNote(KdSetUpFinishedPage::noDesktopFolderText());
    return save(&page, dir, QStringLiteral("result-success-no-shortcut"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is constructed, because that is when Qt picks its platform plugin. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KdArtwork::useHighDpiImages();
    QApplication app(argc, argv);
    // The fonts the installer itself draws with.
    KdFonts::substituteWindowsFonts();

    // Read from Qt rather than argv: QApplication has by now removed the options it handles
    // itself, such as -platform, leaving the program name and the directory.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        err() << "usage: kdrender <output directory>\n";
        return 2;
    }
    QDir dir(arguments.at(1));
    // Creates the directory itself with any missing parents, and succeeds if it already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        err() << "cannot create " << dir.path() << '\n';
        return 1;
    }

    // Installed before any page is built, so texts translated in constructors are found. Qt does
    // not take ownership, so the translator must outlive the renders below.
    QTranslator translator;
    if (!translator.load(QStringLiteral(":/translation/setup_zh.qm")) || !QCoreApplication::installTranslator(&translator)) {
        err() << "cannot load the Chinese catalogue\n";
        return 1;
    }

    const std::function<bool()> renders[] = {
        [&] { return renderWelcome(dir, false, true); },
        [&] { return renderWelcome(dir, false, false); },
        [&] { return renderWelcome(dir, true, true); },
        [&] { return renderWelcome(dir, true, false); },
        [&] { return renderLicence(dir); },
        [&] { return renderProgress(dir, 0); },
        [&] { return renderProgress(dir, 37); },
        [&] { return renderResult(dir, true); },
        [&] { return renderResult(dir, false); },
        [&] { return renderFailureReasons(dir); },
        [&] { return renderUnticked(dir); },
        [&] { return renderBlocked(dir); },
        [&] { return renderCleanup(dir); },
        [&] { return renderNoShortcut(dir); },
    };
    bool ok = true;
    // render() comes first so that one failure does not skip the rest; the exit code is 1 if any
    // picture failed.
    for (const auto &render : renders)
        ok = render() && ok;
    return ok ? 0 : 1;
}
