/*
 * Tests ReplaceAfterFocusReturn::replace. It writes an answer to the clipboard, closes the panel
 * through a callback, waits for the source application to regain the focus, pastes with Ctrl+V and
 * then puts the user's clipboard back. Fake clipboard, key-event and workspace objects record what
 * happens. The workspace starts with our own process in front, and the close callback hands the
 * focus on 30 ms later, to the editor, to the mailer or to nobody. Each row sets three things: the
 * key-access answer, whether the user's clipboard is slow to read, and whether writes fail after
 * the paste. It then checks the Outcome along with keystrokes, panel closes and clipboard
 * contents.
 */
#include "FakeClipboard.h"
#include "FakeKeyEvents.h"
#include "FakeWorkspace.h"
#include "ReplaceAfterFocusReturn.h"

#include <QCoroTask>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using Outcome = ReplaceAfterFocusReturn::Outcome;
using Access = KeyEvents::Access;

namespace {

// Its process id becomes the workspace's own id, and it is active at the start, so replace begins
// with the panel focused.
const RunningApplication own { 999, 0, QStringLiteral("Tralvento") };
// The source passed to replace; a paste counts only if the editor is active when the key goes out.
const RunningApplication editor { 101, 0, QStringLiteral("Editor") };
const RunningApplication mailer { 202, 0, QStringLiteral("Mailer") };
constexpr QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);
const QString answer = QStringLiteral("We are out of money.");

// Where the close callback sends the focus 30 ms after the panel closes.
enum class FocusGoesTo { source, elsewhere, nowhere };

// Builds one item with an HTML entry and a 4104-byte binary entry. A fresh list from each call
// lets the check after the restore compare every byte.
QList<ClipboardItem> userItems()
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 4096; ++i) {
        png.append(char(i * 7));
    }
    ClipboardItem item;
    item.insert(QStringLiteral("text/html"), QByteArray("<p>mine</p>"));
    item.insert(QStringLiteral("image/png"), png);
    return { item };
}

}

class TestReplaceAfterFocusReturn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replace_data()
    {
        QTest::addColumn<Access>("access");
        QTest::addColumn<FocusGoesTo>("focus");
        QTest::addColumn<bool>("slowClipboard");
        QTest::addColumn<bool>("refusesWrites");
        QTest::addColumn<Outcome>("expected");

        // Access granted and the editor refocused: the only row that ends in a clean paste.
        QTest::newRow("pasted") << Access::granted << FocusGoesTo::source << false << false << Outcome::pasted;
        // Without key access the answer is left on the clipboard for the user, and the panel stays
        // open.
        QTest::newRow("declined: copied") << Access::declined << FocusGoesTo::source << false << false << Outcome::copiedInstead;
        QTest::newRow("no portal: copied") << Access::unavailable << FocusGoesTo::source << false << false << Outcome::copiedInstead;
        QTest::newRow("focus never back") << Access::granted << FocusGoesTo::nowhere << false << false << Outcome::focusNotBack;
        QTest::newRow("another app takes the focus")
            << Access::granted << FocusGoesTo::elsewhere << false << false << Outcome::focusNotBack;
        // A slow user clipboard cannot be saved, so replace stops before writing or closing
        // anything.
        QTest::newRow("clipboard cannot be saved") << Access::granted << FocusGoesTo::source << true << false << Outcome::clipboardNotSaved;
        // Writes start failing at the paste keystroke, so only the restore after it fails.
        QTest::newRow("clipboard cannot be put back")
            << Access::granted << FocusGoesTo::source << false << true << Outcome::clipboardNotRestored;
    }

    void replace()
    {
        QFETCH(Access, access);
        QFETCH(FocusGoesTo, focus);
        QFETCH(bool, slowClipboard);
        QFETCH(bool, refusesWrites);
        QFETCH(Outcome, expected);

        FakeClipboard clipboard;
        FakeKeyEvents keyEvents;
        FakeWorkspace workspace;
        workspace.ownProcessId = own.processId;
        workspace.active = own;
        keyEvents.access = access;
        // Key access answers 20 ms after it is asked for.
        keyEvents.accessDelay = 20ms;
        if (slowClipboard) {
            clipboard.setSlowExternalItems(userItems());
        } else {
            clipboard.setExternalItems(userItems());
        }
        // Clipboard reads answer on a later turn of the event loop rather than at once.
        clipboard.answerLater = true;

        std::optional<QString> onClipboardAtPaste;
        bool sourceActiveAtPaste = false;
        // Recorded at the paste: what the clipboard held and whether the editor was in front.
        // Refusing writes from this point affects only the restore.
        keyEvents.onKeystroke = [&](QKeyCombination) {
            onClipboardAtPaste = clipboard.currentString();
            sourceActiveAtPaste = workspace.active == editor;
            clipboard.refusesWrites = refusesWrites;
        };
        int closes = 0;
        std::optional<QString> onClipboardAtClose;
        const auto closePanel = [&] {
            ++closes;
            onClipboardAtClose = clipboard.currentString();
            // The compositor hands the focus on a little later.
            QTimer::singleShot(30ms, [&workspace, focus] {
                // With nowhere, our own process stays active, so the wait for the editor runs out.
                if (focus != FocusGoesTo::nowhere) {
                    workspace.active = focus == FocusGoesTo::source ? editor : mailer;
                }
            });
        };

        // Where the focus does not come back, the limit is waited out in full.
        const std::chrono::milliseconds focusLimit = expected == Outcome::focusNotBack ? 150ms : 300ms;
        // The services go in by address, and the fakes outlive the wait. The second pause is 20
        // ms.
        const Outcome outcome = QCoro::waitFor(
            ReplaceAfterFocusReturn::replace({ &clipboard, &keyEvents, &workspace }, { focusLimit, 20ms }, answer, editor, closePanel));

        QCOMPARE(outcome, expected);
        // Key access is prepared exactly once on every row, including where it is declined or the
        // focus never returns.
        QCOMPARE(keyEvents.preparations, 1);
        // A paste keystroke goes out on a plain paste and where only the restore fails.
        const bool pastes = expected == Outcome::pasted || expected == Outcome::clipboardNotRestored;
        QCOMPARE(keyEvents.keystrokes.size(), pastes ? 1 : 0);
        if (pastes) {
            QCOMPARE(keyEvents.keystrokes.first().key, ctrlV);
            QCOMPARE(onClipboardAtPaste, std::optional(answer));
            // The paste happened only after the 30 ms handover made the editor active.
            QVERIFY(sourceActiveAtPaste);
        }
        switch (expected) {
        case Outcome::copiedInstead:
            // The panel stays to say so; the answer stays for the user.
            QCOMPARE(closes, 0);
            QCOMPARE(clipboard.currentString(), std::optional(answer));
            // The answer is left as a lasting entry, not marked transient.
            QVERIFY(!clipboard.isTransient());
            break;
        case Outcome::clipboardNotSaved:
            QCOMPARE(closes, 0);
            // Nothing was written at all, not even the answer.
            QVERIFY(clipboard.writeLog.isEmpty());
            break;
        case Outcome::clipboardNotRestored:
            // Closed and pasted, but the user's clipboard could not be restored, so its contents
            // are not checked.
            QCOMPARE(closes, 1);
            break;
        case Outcome::pasted:
        case Outcome::focusNotBack:
            // Written while the panel still had the focus, and the user's
            // clipboard back byte for byte afterwards.
            QCOMPARE(closes, 1);
            QCOMPARE(onClipboardAtClose, std::optional(answer));
            QCOMPARE(clipboard.currentItems(), std::optional(userItems()));
            break;
        }
        // Every outcome other than pasted must come with a non-empty notice for the user.
        QVERIFY(!ReplaceAfterFocusReturn::notice(outcome).isEmpty() || outcome == Outcome::pasted);
    }
};

QTEST_GUILESS_MAIN(TestReplaceAfterFocusReturn)
#include "tst_replaceafterfocusreturn.moc"
