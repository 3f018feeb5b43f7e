#pragma once

// Widgets in tests: describing form objects as short texts for table
// comparisons, comparing shown images with the bundled ones, and catching
// leaked top-level widgets.

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;
class QTranslator;

namespace KdTest {

// "QHBoxLayout spacing=0 margins=0,0,0,0"; empty when there is no such layout.
QString layoutDescription(const QObject *root, const QString &name);
// "Fixed/Fixed min=120x40 max=120x40"; empty when there is no such widget.
QString sizeDescription(const QObject *root, const QString &name);
// Class name of the named child; empty when there is none.
QString classNameOf(const QObject *root, const QString &name);
QString styleSheetOf(const QObject *root, const QString &name);
// The text a label or button shows; empty when there is none.
QString shownText(const QObject *object);
QString textOf(const QObject *root, const QString &name);

// Form tables, one row per object name (the row's data tag): its class, its
// style sheet (empty for none), and its layout and size descriptions as above
// (empty: not checked).
void addFormColumns();
void addFormRow(const char *name, const char *className, const QString &styleSheet = QString(),
                const QString &layout = QString(), const QString &size = QString());
void verifyFormObject(const QObject *root);

// The orange primary button's style sheet, used with several font sizes.
QString primaryButtonStyle(int fontPixels);

bool sameImage(const QImage &shown, const QString &resourcePath);
bool sameImage(const QIcon &icon, const QString &resourcePath);
bool sameImage(const QPixmap &pixmap, const QString &resourcePath);

// Shows the widget offscreen and waits until it is exposed.
bool showAndWait(QWidget *widget);
// QCoreApplication::exec() for a test whose clicks end the loop; after
// `watchdogMs` the loop ends with 42 instead. The watchdog ends with the
// call: left pending, it would fire in a later test's wait and make every
// event loop after it return at once.
int execWithWatchdog(int watchdogMs);
// A move with the left button held, as a drag delivers it.
void dragTo(QWidget *widget, const QPoint &pos);

bool loadCatalogue(QTranslator *translator);

// Top-level widgets that still exist, as "Class(objectName)".
QStringList topLevelWidgetNames();

} // namespace KdTest

#define KD_VERIFY_NO_TOP_LEVEL_WIDGETS()                                                     \
    QVERIFY2(KdTest::topLevelWidgetNames().isEmpty(),                                        \
             qPrintable(KdTest::topLevelWidgetNames().join(QLatin1String(", "))))
