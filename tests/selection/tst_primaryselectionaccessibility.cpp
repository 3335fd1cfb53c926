/*
 * Tests PrimarySelectionAccessibility. It answers focusedSelectedText from an accessibility read
 * first, and reads the primary selection only in some cases, so each row pins one case down. Each
 * row replays a string of window activations, deactivations and selection changes into the reader.
 * The accessibility object is a fake, and the primary reader counts its calls. The row then asks
 * once for the focused selection with a 400 ms limit and checks three things: the text returned,
 * whether the primary selection was read, and the limit the accessibility read received.
 */
#include "FakeAccessibility.h"
#include "PrimarySelectionAccessibility.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The focus callback always names the editor as in front. The mailer never is, so a selection made
// while the mailer was active must not be taken as the editor's.
constexpr qint64 editor = 101;
constexpr qint64 mailer = 202;
// Every primary read yields this text, so a row expecting it shows that the primary selection was
// consulted.
const QString primaryText = u"leverage"_s;

}

class TestPrimarySelectionAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsInOrder_data();
    void readsInOrder();
};

// Events: 'E'/'M' the editor's or mailer's window is activated, 'e'/'m'
// deactivated, 'o' one of ours activated, 's' the primary selection changes.
// The editor is in front when the capture reads.
void TestPrimarySelectionAccessibility::readsInOrder_data()
{
    // What the accessibility read reports; none makes the fake's read fail.
    QTest::addColumn<std::optional<QString>>("accessible");
    QTest::addColumn<QString>("events");
    QTest::addColumn<std::optional<QString>>("expected");
    // Whether the primary selection must be read exactly once; false means it is never read.
    QTest::addColumn<bool>("primaryRead");

    const std::optional<QString> none;
    // A non-blank accessible text is returned as it is, and the primary is left unread.
    QTest::newRow("accessible text wins") << std::optional(u"synergy"_s) << "Es" << std::optional(u"synergy"_s) << false;
    // Whitespace alone counts as no selection, so the editor's own primary selection is read
    // instead.
    QTest::newRow("blank, the editor's primary") << std::optional(u"  "_s) << "Es" << std::optional(primaryText) << true;
    QTest::newRow("unreadable, the editor's primary") << none << "Es" << std::optional(primaryText) << true;
    // The selection was made in the mailer, so it is not the editor's: the empty accessible answer
    // comes back unchanged and the primary stays unread.
    QTest::newRow("empty, the mailer's primary") << std::optional(QString()) << "MsE" << std::optional(QString()) << false;
    QTest::newRow("unreadable, the mailer's primary") << none << "MsE" << none << false;
    // The mailer's activation reported before the editor's deactivation.
    QTest::newRow("late deactivation") << none << "EMes" << none << false;
    // Traced: E then s makes the editor the selection's origin, and M moves the focus to the
    // mailer. The late e must not undo the mailer's activation. E brings the editor back with no
    // selection change in between, so its primary counts.
    QTest::newRow("late deactivation, back") << none << "EsMeE" << std::optional(primaryText) << true;
    // Our panel came and went: the editor's selection is still its own.
    QTest::newRow("our panel between") << none << "EsoE" << std::optional(primaryText) << true;
    // The selection changed while our own window was in front, so it is not the editor's even
    // after the editor returns.
    QTest::newRow("set while ours was in front") << none << "EosE" << none << false;
}

void TestPrimarySelectionAccessibility::readsInOrder()
{
    QFETCH(std::optional<QString>, accessible);
    QFETCH(QString, events);
    QFETCH(std::optional<QString>, expected);
    QFETCH(bool, primaryRead);

    FakeAccessibility accessibility;
    accessibility.selectedText = accessible;
    int primaryReads = 0;
    // The primary reader ignores the timeout it is given and counts every call.
    PrimarySelectionAccessibility reader(
        accessibility, [] { return std::optional(editor); },
        [&](std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
            ++primaryReads;
            co_return primaryText;
        });
    // Events are applied strictly in string order; an unknown character fails the row.
    for (const QChar event : events) {
        switch (event.toLatin1()) {
        case 'E':
            reader.windowActivated(editor);
            break;
        case 'M':
            reader.windowActivated(mailer);
            break;
        case 'e':
            reader.windowDeactivated(editor);
            break;
        case 'm':
            reader.windowDeactivated(mailer);
            break;
        case 'o':
            reader.windowActivated(std::nullopt);
            break;
        case 's':
            reader.primarySelectionChanged();
            break;
        default:
            QFAIL("unknown event");
        }
    }

    // waitFor drives the coroutine to completion on this thread.
    QCOMPARE(QCoro::waitFor(reader.focusedSelectedText(400ms)), expected);
    QCOMPARE(primaryReads, primaryRead ? 1 : 0);
    // On every row accessibility is tried exactly once with the same limit, even where the primary
    // is read after it.
    QCOMPARE(accessibility.readTimeouts, QList { 400ms });
}

QTEST_GUILESS_MAIN(TestPrimarySelectionAccessibility)
#include "tst_primaryselectionaccessibility.moc"
