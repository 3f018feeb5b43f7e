/*
 * Compares the signals and slots that each listed widget class declares with a written-out list,
 * using only the static meta-objects, so no widget is created. The data function supplies one row
 * per class, tagged with the class name. ownMethods() turns the meta-object into strings of the
 * same form, and the test compares the two lists in order. Adding, removing, retyping or
 * reordering a signal or slot therefore needs the same change in its row.
 */
#include "kdchangeiconbutton.h"
#include "kdinitalpage.h"
#include "kdinitcustomactionitem.h"
#include "kdinitdefaultactionitem.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"
#include "kdtitlebar.h"

#include <QMetaMethod>
#include <QTest>

// The signals and slots each widget class adds, in meta-object order, as
// "signal name(args)", "public slot ..." or "private slot ...": the names the
// page flow and the forms' connect-by-name rely on.
namespace {

QString accessName(QMetaMethod::Access access)
{
    // There are just two results, so a protected slot would also be reported as "private ".
    return access == QMetaMethod::Public ? QStringLiteral("public ") : QStringLiteral("private ");
}

QStringList ownMethods(const QMetaObject &meta)
{
    QStringList methods;
    // Starting at methodOffset() skips what is inherited from QWidget and QObject, such as
    // deleteLater(). moc lists signals before slots and keeps the declaration order within each
    // group, so the expected lists do the same.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // The signature is normalised: no parameter names, and a "const QString &" parameter
        // appears as plain "QString". The rows must use that form.
        const QString signature = QString::fromLatin1(method.methodSignature());
        // Methods that are neither signal nor slot, for example Q_INVOKABLE ones, are left out of
        // the list.
        if (method.methodType() == QMetaMethod::Signal)
            methods.append(QStringLiteral("signal ") + signature);
        else if (method.methodType() == QMetaMethod::Slot)
            methods.append(accessName(method.access()) + QStringLiteral("slot ") + signature);
    }
    return methods;
}

} // namespace

// Makes the pointer type usable as a test column. The macro has to stand outside any namespace and
// before addColumn() and QFETCH use the type.
Q_DECLARE_METATYPE(const QMetaObject *)

class TstKdMetaObjects : public QObject
{
    Q_OBJECT

private slots:
    void signalsAndSlots_data();
    void signalsAndSlots();
};

void TstKdMetaObjects::signalsAndSlots_data()
{
    // The column holds addresses of static objects, so there is nothing to free.
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("KdTitleBar") << &KdTitleBar::staticMetaObject
                                << QStringList{"signal sigMinClicked()", "signal sigClosedClicked()"};
    // An empty list is a check too: the first signal or slot the class declares makes this row
    // fail.
    QTest::newRow("KdChangeIconButton") << &KdChangeIconButton::staticMetaObject << QStringList();
    // slotMinClicked() is called by its name string in tst_kdpagebackground.cpp, where a rename
    // would show up only at run time.
    QTest::newRow("KdInitalPage") << &KdInitalPage::staticMetaObject
                                  << QStringList{"signal sigMinClicked()",
                                                 "signal sigClosedClicked()",
                                                 "signal sigEnterLicense()",
                                                 "signal sigBeginSetup()",
                                                 "signal sigInstallPathChanged(QString)",
                                                 "public slot slotMinClicked()"};
    // Qt's connect-by-name reads on_<object name>_<signal>: on_protoEnterBtn_clicked() belongs to
    // the clicked() signal of a child named protoEnterBtn. Renaming either side alone breaks the
    // link without a compile error.
    QTest::newRow("KdInitDefaultActionItem") << &KdInitDefaultActionItem::staticMetaObject
                                             << QStringList{"signal sigEnterLicense()",
                                                            "signal sigEnterCustom()",
                                                            "signal sigBeginSetup()",
                                                            // The welcome page needs the consent for both buttons.
                                                            "signal sigConsentChanged(bool)",
                                                            "private slot on_protoEnterBtn_clicked()",
                                                            "private slot on_customEnterBtn_clicked()",
                                                            "private slot on_setUpNowBtn_clicked()"};
    // The public slot stands before the private ones because that is their order of declaration;
    // moc does not sort by access.
    QTest::newRow("KdInitCustomActionItem") << &KdInitCustomActionItem::staticMetaObject
                                            << QStringList{"signal sigBack()",
                                                           "signal sigInstallPathChanged(QString)",
                                                           "signal sigBeginSetup()",
                                                           "public slot slotSetInstallPath(QString)",
                                                           "private slot on_backBtn_clicked()",
                                                           "private slot on_setupBtn_clicked()",
                                                           "private slot on_openFildDlgBtn_clicked()"};
    QTest::newRow("KdLicensePage") << &KdLicensePage::staticMetaObject << QStringList{"signal sigCloseLicense()"};
    QTest::newRow("KdSetUpPage") << &KdSetUpPage::staticMetaObject
                                 << QStringList{"signal sigMinClicked()", "signal sigClosedClicked()",
                                                "public slot slotMinClicked()",
                                                // The clean-up after 100 %, called by the page flow.
                                                "public slot slotShowCleanup()"};
    // The spelling finisheBtn counts: connect-by-name needs a child object with exactly this name.
    QTest::newRow("KdSetUpFinishedPage") << &KdSetUpFinishedPage::staticMetaObject
                                         << QStringList{"signal sigMinClicked()",
                                                        "signal sigClosedClicked()",
                                                        "signal sigInvokeApp()",
                                                        "public slot slotMinClicked()",
                                                        "private slot on_finisheBtn_clicked()"};
}

void TstKdMetaObjects::signalsAndSlots()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, expected);
    // The row tag doubles as the expected class name, which catches a row that was given the
    // meta-object of another class.
    QCOMPARE(QString::fromLatin1(meta->className()), QString::fromLatin1(QTest::currentDataTag()));
    // The order matters here: two swapped signals fail just as a missing one does.
    QCOMPARE(ownMethods(*meta), expected);
}

QTEST_MAIN(TstKdMetaObjects)
#include "tst_kdmetaobjects.moc"
