/*
 * Turns widgets, layouts and images into values that a test can compare, and drives the event loop
 * for it. The form checks work as a table: addFormColumns() declares it, addFormRow() fills it,
 * and verifyFormObject() looks up the object named by the current row and compares its
 * descriptions with the expected texts. The lookups share child(), and a missing object yields an
 * empty string instead of a crash. The image overloads all end in the QImage one.
 */
#include "kdtestwidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

namespace KdTest {

namespace {

QString policyName(QSizePolicy::Policy policy)
{
    switch (policy) {
    case QSizePolicy::Fixed: return QStringLiteral("Fixed");
    case QSizePolicy::Minimum: return QStringLiteral("Minimum");
    case QSizePolicy::Maximum: return QStringLiteral("Maximum");
    case QSizePolicy::Preferred: return QStringLiteral("Preferred");
    case QSizePolicy::Expanding: return QStringLiteral("Expanding");
    case QSizePolicy::MinimumExpanding: return QStringLiteral("MinimumExpanding");
    case QSizePolicy::Ignored: return QStringLiteral("Ignored");
    }
    return QString();
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// findChild() searches descendants only, so the root is tested first; this lets a form's table
// have a row for the form itself. root must not be null.
QObject *child(const QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return const_cast<QObject *>(root);
    return root->findChild<QObject *>(name);
}

// QImage's comparison also takes the pixel format into account, so both sides are brought to one
// format before they are compared.
QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QString layoutDescription(const QObject *root, const QString &name)
{
    // qobject_cast passes null through, so one test covers both a missing object and one that is
    // not a layout.
    auto layout = qobject_cast<QLayout *>(child(root, name));
    if (!layout)
        return QString();
    const QMargins m = layout->contentsMargins();
    return QStringLiteral("%1 spacing=%2 margins=%3,%4,%5,%6")
        .arg(QLatin1String(layout->metaObject()->className()))
        .arg(layout->spacing())
        .arg(m.left())
        .arg(m.top())
        .arg(m.right())
        .arg(m.bottom());
}

// A plain QWidget with nothing set gives "Preferred/Preferred min=0x0 max=16777215x16777215", the
// maximum being Qt's value for no limit.
QString sizeDescription(const QObject *root, const QString &name)
{
    auto widget = qobject_cast<QWidget *>(child(root, name));
    if (!widget)
        return QString();
    const QSizePolicy policy = widget->sizePolicy();
    return QStringLiteral("%1/%2 min=%3 max=%4")
        .arg(policyName(policy.horizontalPolicy()), policyName(policy.verticalPolicy()),
             sizeText(widget->minimumSize()), sizeText(widget->maximumSize()));
}

QString classNameOf(const QObject *root, const QString &name)
{
    const QObject *object = child(root, name);
    return object ? QLatin1String(object->metaObject()->className()) : QString();
}

// An empty result can mean no style sheet, no such object or an object that is not a widget;
// verifyFormObject() compares the class name first to tell these apart.
QString styleSheetOf(const QObject *root, const QString &name)
{
    auto widget = qobject_cast<QWidget *>(child(root, name));
    return widget ? widget->styleSheet() : QString();
}

QString textOf(const QObject *root, const QString &name)
{
    return shownText(child(root, name));
}

// Accepts null, which textOf() relies on when the name is not found.
QString shownText(const QObject *object)
{
    if (auto label = qobject_cast<const QLabel *>(object))
        return label->text();
    if (auto button = qobject_cast<const QAbstractButton *>(object))
        return button->text();
    return QString();
}

// To be called in the test's data function before the first row. The names must match the QFETCH
// calls in verifyFormObject(), and the order must match the values streamed by addFormRow().
void addFormColumns()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("size");
}

void addFormRow(const char *name, const char *className, const QString &styleSheet, const QString &layout,
                const QString &size)
{
    QTest::newRow(name) << QString::fromLatin1(className) << styleSheet << layout << size;
}

// A failing QCOMPARE returns from this function, not from the test that called it, so statements
// after the call still run.
void verifyFormObject(const QObject *root)
{
    QFETCH(QString, className);
    QFETCH(QString, styleSheet);
    QFETCH(QString, layout);
    QFETCH(QString, size);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(classNameOf(root, name), className);
    // A layout has no style sheet or size policy of its own, so a row with a layout text ends here
    // and its other two texts are not compared.
    if (!layout.isEmpty()) {
        QCOMPARE(layoutDescription(root, name), layout);
        return;
    }
    // Compared even when empty: a row without a style sheet demands that the widget has none.
    QCOMPARE(styleSheetOf(root, name), styleSheet);
    if (!size.isEmpty())
        QCOMPARE(sizeDescription(root, name), size);
}

// Compared as exact text, so line breaks and spaces count. A value of 16 changes only the font
// line, to "font: 16px".
QString primaryButtonStyle(int fontPixels)
{
    return QStringLiteral("QPushButton{background-color: rgb(255, 87, 34);\n"
                          "border-radius:4px;\n"
                          "padding: 5px;\n"
                          "font: %1px \"Microsoft YaHei\";\n"
                          "color: rgb(255, 255, 255);}\n"
                          "QPushButton:hover{background-color:rgb(231, 79, 30)}\n"
                          "QPushButton:pressed{background-color:#ffd0bf}\n"
                          "QPushButton:!enabled{background-color:#ffd0bf}")
        .arg(fontPixels);
}

bool sameImage(const QImage &shown, const QString &resourcePath)
{
    const QImage expected(resourcePath);
    // The null check keeps a mistyped resource path from matching an equally empty image.
    return !expected.isNull() && comparable(shown) == comparable(expected);
}

bool sameImage(const QIcon &icon, const QString &resourcePath)
{
    const QImage expected(resourcePath);
    // Asked for at the size of the bundled image, because images of different sizes are never
    // equal.
    return !icon.isNull() && sameImage(icon.pixmap(expected.size()).toImage(), resourcePath);
}

bool sameImage(const QPixmap &pixmap, const QString &resourcePath)
{
    return !pixmap.isNull() && sameImage(pixmap.toImage(), resourcePath);
}

int execWithWatchdog(int watchdogMs)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A test recognises a timeout by the result 42, so its own code must not end the loop with
    // that number.
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(42); });
    watchdog.start(watchdogMs);
    return QCoreApplication::exec();
}

// False when the window is not exposed within QTest's default timeout.
bool showAndWait(QWidget *widget)
{
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

// pos is in the widget's own coordinates. The event is delivered before the call returns; no press
// or release is sent and the real cursor does not move.
void dragTo(QWidget *widget, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The application does not take ownership, so the translator must live as long as its texts are
// needed. Nothing is installed when loading fails.
bool loadCatalogue(QTranslator *translator)
{
    return translator->load(QStringLiteral(":/translation/setup_zh.qm"))
        && QCoreApplication::installTranslator(translator);
}

QStringList topLevelWidgetNames()
{
    QStringList names;
    // Hidden widgets are listed too, so one that was closed but not deleted still shows up.
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets)
        names.append(QStringLiteral("%1(%2)").arg(QLatin1String(widget->metaObject()->className()),
                                                  widget->objectName()));
    return names;
}

} // namespace KdTest
