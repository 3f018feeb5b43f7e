// Renders every wizard page and state to PNG files, offscreen and in Chinese,
// so that the pages can be looked at without running the installer.
//
//   kdrender <output directory>

#include "kdinitalpage.h"
#include "kdfonts.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace {

const qint64 payloadSize = 227376699;
const qint64 freeSpace = 41LL * 1024 * 1024 * 1024 + 123456789;
const qint64 tooLittleSpace = 100LL * 1024 * 1024;
// A fixed path, so that the pictures do not depend on who renders them.
const char examplePath[] = "/opt/";

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool save(QWidget *page, const QDir &dir, const QString &name)
{
    page->show();
    QApplication::processEvents();
    const QString file = dir.filePath(name + QStringLiteral(".png"));
    if (!page->grab().save(file)) {
        err() << "cannot write " << file << '\n';
        return false;
    }
    err() << file << '\n';
    return true;
}

void clickButton(QWidget *page, const char *name)
{
    if (auto button = page->findChild<QPushButton *>(QLatin1String(name)))
        button->click();
}

bool renderWelcome(const QDir &dir, bool custom, bool enough)
{
    KdInitalPage page;
    page.setSpace(payloadSize, enough ? freeSpace : tooLittleSpace);
    page.findChild<QLineEdit *>(QStringLiteral("dirInput"))->setText(QLatin1String(examplePath));
    if (custom)
        clickButton(&page, "customEnterBtn");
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
    page.setProgressText(QCoreApplication::translate("MainWindow", "Setuping..."));
    page.setCloseEnabled(false);
    page.setProgress(percent);
    return save(&page, dir, QStringLiteral("progress-%1").arg(percent));
}

bool renderResult(const QDir &dir, bool success)
{
    KdSetUpFinishedPage page;
    page.setSetupResult(success);
    return save(&page, dir, success ? QStringLiteral("result-success") : QStringLiteral("result-failure"));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The fonts the installer itself draws with.
    KdFonts::substituteWindowsFonts();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        err() << "usage: kdrender <output directory>\n";
        return 2;
    }
    QDir dir(arguments.at(1));
    if (!dir.mkpath(QStringLiteral("."))) {
        err() << "cannot create " << dir.path() << '\n';
        return 1;
    }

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
    };
    bool ok = true;
    for (const auto &render : renders)
        ok = render() && ok;
    return ok ? 0 : 1;
}
