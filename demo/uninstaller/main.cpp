// uninstall.exe of the demo product: run from the installed version folder,
// it removes the installation the uninstall list records for that folder.
// It asks nothing, so the uninstall entry's quiet command (this program with
// --quiet) runs the very same removal; arguments change nothing.

#include "kduninstaller.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    KdUninstaller uninstaller(QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath(), out);
    return uninstaller.run();
}
