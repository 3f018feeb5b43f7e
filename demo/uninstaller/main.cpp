// uninstall.exe of the demo product. For now it only explains its use; the
// removal itself comes with the registration work.

#include <QTextStream>

int main()
{
    QTextStream(stderr) << "usage: uninstall.exe <install directory>\n"
                           "Removes Lumenhall from the given install directory.\n";
    return 1;
}
