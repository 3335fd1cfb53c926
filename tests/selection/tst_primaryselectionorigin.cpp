#include "PrimarySelectionOrigin.h"

#include <QTest>

namespace {

constexpr qint64 editor = 101;
constexpr qint64 mailer = 202;

}

class TestPrimarySelectionOrigin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyOrder_data();
    void everyOrder();
};

// Events, one character each: 'E' the editor takes the focus, 'M' the
// mailer, '-' no application we can name (our panel, a program off the
// accessibility bus), 's' the primary selection changes. The columns say
// whether the selection counts as the one of what is focused afterwards:
// the editor, the mailer, or a program we cannot name.
void TestPrimarySelectionOrigin::everyOrder_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("fromEditor");
    QTest::addColumn<bool>("fromMailer");
    QTest::addColumn<bool>("fromUnnamed");

    QTest::newRow("nothing reported") << "" << false << false << false;
    QTest::newRow("focus, no selection") << "E" << false << false << false;
    // No focus change seen since: whatever is in front made it.
    QTest::newRow("selection, no focus known") << "s" << false << false << true;
    // The three events in all six orders.
    QTest::newRow("E s M") << "EsM" << true << false << false;
    QTest::newRow("E M s") << "EMs" << false << true << false;
    QTest::newRow("M E s") << "MEs" << true << false << false;
    QTest::newRow("M s E") << "MsE" << false << true << false;
    QTest::newRow("s E M") << "sEM" << false << false << false;
    QTest::newRow("s M E") << "sME" << false << false << false;
    // Back to the editor: its selection is still the one held.
    QTest::newRow("E s M E") << "EsME" << true << false << false;
    // The mailer selected meanwhile: the editor's is gone.
    QTest::newRow("E s M s E") << "EsMsE" << false << true << false;
    QTest::newRow("E s s") << "Ess" << true << false << false;
    // The same application reported again is no change of focus.
    QTest::newRow("E s E") << "EsE" << true << false << false;
    // Set by a program we cannot name: it counts while that one stays in
    // front, and never once the focus has moved.
    QTest::newRow("E - s") << "E-s" << false << false << true;
    QTest::newRow("E - s E") << "E-sE" << false << false << false;
    QTest::newRow("E - s E -") << "E-sE-" << false << false << false;
    QTest::newRow("E s -") << "Es-" << true << false << false;
    QTest::newRow("E s - E") << "Es-E" << true << false << false;
}

void TestPrimarySelectionOrigin::everyOrder()
{
    QFETCH(QString, events);
    QFETCH(bool, fromEditor);
    QFETCH(bool, fromMailer);
    QFETCH(bool, fromUnnamed);

    PrimarySelectionOrigin origin;
    for (const QChar event : events) {
        switch (event.toLatin1()) {
        case 'E':
            origin.focusChanged(editor);
            break;
        case 'M':
            origin.focusChanged(mailer);
            break;
        case '-':
            origin.focusChanged(std::nullopt);
            break;
        case 's':
            origin.selectionChanged();
            break;
        default:
            QFAIL("unknown event");
        }
    }
    QCOMPARE(origin.isFrom(editor), fromEditor);
    QCOMPARE(origin.isFrom(mailer), fromMailer);
    QCOMPARE(origin.isFrom(std::nullopt), fromUnnamed);
}

QTEST_GUILESS_MAIN(TestPrimarySelectionOrigin)
#include "tst_primaryselectionorigin.moc"
