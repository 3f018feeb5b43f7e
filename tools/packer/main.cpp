// kdpack: packs a directory into the installer's payload archive, or checks
// an existing archive against the same rules.
//
//   kdpack <directory> <out.zip>
//   kdpack --check <in.zip>

#include "kdpacker.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream &err)
{
    err << "usage: kdpack <directory> <out.zip>\n"
           "       kdpack --check <in.zip>\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return usage(err);

    KdPacker packer;
    const bool checking = args.at(0) == QLatin1String("--check");
    const bool ok = checking ? packer.check(args.at(1)) : packer.pack(args.at(0), args.at(1));
    if (!ok) {
        err << "kdpack: " << packer.errorString() << '\n';
        return 1;
    }
    return 0;
}
