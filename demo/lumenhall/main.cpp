// Lumenhall: the demo product's main program. A small window that shows
// the product and its version; "--version" prints the version and exits.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace {

const char ProductName[] = "Lumenhall";

// Accepts the option at any position, but only as an exact match; the search starts at 1 to pass
// over the program's own name.
bool asksForVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

// The mark ships with the product's data files, beside the Windows folder.
QLabel *markLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The path is taken from the program's folder, not the working directory, so the mark is found
    // however the program is started.
    const QPixmap mark(QDir(QCoreApplication::applicationDirPath())
                           .filePath(QStringLiteral("../imports/Lumenhall/Theme/images/mark.png")));
    label->setPixmap(mark);
    label->setAlignment(Qt::AlignCenter);
    // An image that cannot be loaded leaves a null pixmap; the hidden label then takes no room in
    // the layout.
    label->setVisible(!mark.isNull());
    return label;
}

// The window comes back hidden and without a parent, so the caller has to show it and see to its
// deletion. The labels belong to the window and go with it.
QWidget *createWindow()
{
    auto *window = new QWidget;
    window->setWindowTitle(QLatin1String(ProductName));
    // Child labels inherit these colours unless their own style sheet overrides them, as the
    // greeting's does.
    window->setStyleSheet(QStringLiteral("background-color: #14193a; color: #ffffff;"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("%1 %2").arg(QLatin1String(ProductName), QLatin1String(LUMENHALL_VERSION)),
                             window);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));

    auto *greeting = new QLabel(QStringLiteral("Welcome! Lumenhall is installed and ready.\n"
                                               "A bright hall for your ideas."),
                                window);
    greeting->setObjectName(QStringLiteral("greetingLabel"));
    greeting->setAlignment(Qt::AlignCenter);
    greeting->setStyleSheet(QStringLiteral("font-size: 15px; color: #c9cbe0;"));

    layout->addWidget(markLabel(window));
    layout->addWidget(title);
    layout->addWidget(greeting);
    window->resize(460, 280);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before QApplication exists, so that asking for the version needs no display.
    if (asksForVersion(argc, argv)) {
        QTextStream(stdout) << ProductName << ' ' << LUMENHALL_VERSION << '\n';
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(ProductName));
    QWidget *window = createWindow();
    // Nothing else deletes the window, which was made with new; closing it also ends the event
    // loop, as it is the last one open.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
