/*
 * Unit tests of SelectionService's capture and replace paths, run with short pauses. init rebuilds
 * the fake accessibility, clipboard, key-event and workspace objects before each test function. A
 * capture reads accessibility first. Only if that gives no usable text does it save the user's
 * clipboard, wait for held keys to be released, post Ctrl+C, poll the change count, read the
 * copied plain text and put the saved clipboard back. A replacement saves the clipboard, writes
 * the new text, activates the target if another application is in front, pastes with Ctrl+V and
 * restores afterwards. The checks cover results and errors, keystrokes, clipboard writes, lower
 * bounds on timing and log lines, which must never contain the selected text.
 */
#include "ClipboardSnapshot.h"
#include "FakeAccessibility.h"
#include "FakeClipboard.h"
#include "FakeKeyEvents.h"
#include "FakeWorkspace.h"
#include "LogCapture.h"
#include "SelectionService.h"

#include <QCoroTask>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ListedItem = FakeClipboard::ListedItem;

namespace {

constexpr QKeyCombination ctrlC(Qt::ControlModifier, Qt::Key_C);
constexpr QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);
// The active application after init, so captures report its process id as their source.
const RunningApplication editor { 101, 0x400001, QStringLiteral("Editor") };
const RunningApplication mailer { 202, 0x600001, QStringLiteral("Mailer") };
// Short pauses for the logic; tst_selectionpauses waits out the program's.
const SelectionService::Pauses quick { 5ms, 4ms, 40ms, 60ms };
// Of the key and clipboard polls.
constexpr int modifierPauses = 30;
// The number of clipboard polls after the copy key. unchangedClipboardMeansNothingSelected counts
// them through the fake's changeCountQueries.
constexpr int copyPolls = 25;
// Loose: a timer never fires early by more than rounding.
constexpr int slackMs = 15;

// What the front application does with the copy key.
enum class CopyOutcome {
    // The copy key leaves the clipboard unchanged, so the capture waits through every poll.
    nothing,
    // The copied plain text is on the clipboard at once.
    text,
    // Takes the clipboard but never hands the text over.
    neverHandedOver,
};

// Whole milliseconds, truncated, between two steady-clock points.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Builds one clipboard item from pairs of MIME type and bytes, in the order given.
ClipboardItem item(std::initializer_list<std::pair<const char *, QByteArray>> types)
{
    ClipboardItem result;
    for (const auto &[type, bytes] : types) {
        result.insert(QString::fromLatin1(type), bytes);
    }
    return result;
}

// The bytes of the C string up to its terminator, without it.
QByteArray text(const char *utf8)
{
    return QByteArray(utf8);
}

// Eight fixed bytes followed by 4096 generated ones, 4104 in all. Filed under image/png, they show
// that a saved clipboard keeps binary data byte for byte.
QByteArray binary()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 4096; ++i) {
        bytes.append(char(i * 7));
    }
    return bytes;
}

}

class TestSelectionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void accessibilityFirst_data();
    void accessibilityFirst();
    void notTrustedTouchesNothing();
    void waitsForKeysBeforePosting_data();
    void waitsForKeysBeforePosting();
    void unchangedClipboardMeansNothingSelected();
    void copyPutsClipboardBack_data();
    void copyPutsClipboardBack();
    void copyWhereKeysMayNotGo_data();
    void copyWhereKeysMayNotGo();
    void snapshotKeepsItemsWithoutData();
    void unsavedClipboardIsLeftAlone_data();
    void unsavedClipboardIsLeftAlone();
    void replaceReportsAClipboardNotPutBack();
    void replace_data();
    void replace();
    void logsSayWhyNotWhat();

private:
    // The front application answers a copy by putting `items` on the clipboard.
    void copyPuts(const QList<ClipboardItem> &items);

    std::unique_ptr<FakeAccessibility> m_accessibility;
    std::unique_ptr<FakeClipboard> m_clipboard;
    std::unique_ptr<FakeKeyEvents> m_keyEvents;
    std::unique_ptr<FakeWorkspace> m_workspace;
    // Kept as a member so a test can change one flag and rebuild m_selection from it.
    SelectionService::Services m_services;
    std::unique_ptr<SelectionService> m_selection;
};

// Each test function starts with fresh fakes, the editor in front and a service using the quick
// pauses.
void TestSelectionService::init()
{
    m_accessibility = std::make_unique<FakeAccessibility>();
    m_clipboard = std::make_unique<FakeClipboard>();
    m_keyEvents = std::make_unique<FakeKeyEvents>();
    m_workspace = std::make_unique<FakeWorkspace>();
    m_workspace->active = editor;
    // Reads of another program's clipboard answer on a later turn.
    m_clipboard->answerLater = true;
    m_services.accessibility = m_accessibility.get();
    m_services.clipboard = m_clipboard.get();
    m_services.keyEvents = m_keyEvents.get();
    m_services.workspace = m_workspace.get();
    // On by default; one row of copyWhereKeysMayNotGo turns it off.
    m_services.clipboardWorksUnfocused = true;
    m_selection = std::make_unique<SelectionService>(m_services, quick);
}

void TestSelectionService::cleanup()
{
    // The service goes first, so it never outlives the fakes whose addresses it was given when the
    // next init replaces them.
    m_selection.reset();
}

void TestSelectionService::copyPuts(const QList<ClipboardItem> &items)
{
    // Only Ctrl+C answers; the paste key and any other keystroke leave the clipboard as it is. The
    // items are captured by value, so the caller's list need not outlive the capture.
    m_keyEvents->onKeystroke = [this, items](QKeyCombination key) {
        if (key == ctrlC) {
            m_clipboard->setExternalItems(items);
        }
    };
}

void TestSelectionService::accessibilityFirst_data()
{
    QTest::addColumn<bool>("readSucceeds");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("expectedViaCopy");

    const QString copied = QStringLiteral("  copied\n");
    // Text with surrounding spaces and a trailing newline comes back untrimmed, and no copy is
    // made.
    QTest::newRow("surrounding spaces kept") << true << QStringLiteral("  circle back \n") << QStringLiteral("  circle back \n") << false;
    // Only whitespace, including a line separator and a no-break space, counts as no selection,
    // and the capture falls back to the copy.
    QTest::newRow("blank selection") << true << QStringLiteral(" \n\t\u2028\u00a0") << copied << true;
    QTest::newRow("empty selection") << true << QString() << copied << true;
    // selectedText stays unset, so the fake's read fails and the capture falls back to the copy.
    QTest::newRow("read fails") << false << QString() << copied << true;
}

void TestSelectionService::accessibilityFirst()
{
    QFETCH(bool, readSucceeds);
    QFETCH(QString, selected);
    QFETCH(QString, expectedText);
    QFETCH(bool, expectedViaCopy);

    if (readSucceeds) {
        m_accessibility->selectedText = selected;
    }
    const ClipboardItem before = item({ { "text/html", text("<b>mine</b>") } });
    m_clipboard->setExternalItems(QList<ClipboardItem> { before });
    copyPuts({ item({ { "text/plain;charset=utf-8", text("  copied\n") } }) });
    // Taken before the capture so the accessibility rows can show the clipboard was never touched.
    const qint64 changeCount = m_clipboard->changeCount();

    const auto result = QCoro::waitFor(m_selection->captureSelection(true));

    QVERIFY(std::holds_alternative<SelectionService::Capture>(result));
    const auto &capture = std::get<SelectionService::Capture>(result);
    QCOMPARE(capture.text, expectedText);
    QCOMPARE(capture.viaCopy, expectedViaCopy);
    QVERIFY(capture.sourceApp.has_value());
    QCOMPARE(capture.sourceApp->processId, editor.processId);
    // Every row tries accessibility exactly once with a 400 ms limit before any copy.
    QCOMPARE(m_accessibility->readTimeouts, QList<std::chrono::milliseconds> { 400ms });
    // Whether or not a copy ran, the clipboard ends holding only the user's HTML item.
    QCOMPARE(m_clipboard->currentItems(), std::optional(QList<ClipboardItem> { before }));
    // When accessibility answered, no key was posted and the change count never moved.
    if (!expectedViaCopy) {
        QVERIFY(m_keyEvents->keystrokes.isEmpty());
        QCOMPARE(m_clipboard->changeCount(), changeCount);
    }
}

void TestSelectionService::notTrustedTouchesNothing()
{
    // Untrusted: the capture must stop before reading, even though accessibility holds text.
    m_accessibility->trusted = false;
    m_accessibility->selectedText = QStringLiteral("synergy");
    m_clipboard->setExternalString(QStringLiteral("mine"));
    copyPuts({ item({ { "text/plain;charset=utf-8", text("copied") } }) });
    const qint64 changeCount = m_clipboard->changeCount();

    const auto result = QCoro::waitFor(m_selection->captureSelection(true));

    QVERIFY(std::holds_alternative<SelectionService::CaptureError>(result));
    const auto error = std::get<SelectionService::CaptureError>(result);
    QCOMPARE(error, SelectionService::CaptureError::notTrusted());
    QCOMPARE(error.errorDescription(), QStringLiteral("Tralvento needs Accessibility access to read selected text in other apps."));
    QVERIFY(m_accessibility->readTimeouts.isEmpty());
    QVERIFY(m_keyEvents->keystrokes.isEmpty());
    QVERIFY(m_clipboard->writeLog.isEmpty());
    // The change count still matches, so the clipboard was neither written nor cleared.
    QCOMPARE(m_clipboard->changeCount(), changeCount);
}

void TestSelectionService::waitsForKeysBeforePosting_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("modifiersForMs"); // -1: throughout
    QTest::addColumn<int>("keyForMs"); // -1: throughout, 0: no key
    QTest::addColumn<int>("expectedChecks"); // -1: more than one, fewer than 31
    QTest::addColumn<int>("minimumMs");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // Every pause taken: the keys are given up on.
    const int allPausesMs = modifierPauses * int(quick.modifierPoll.count());
    // Nothing held: one check, and the key goes at once.
    QTest::newRow("nothing held") << false << none << 0 << 0 << 1 << 0;
    // A layout group switch held throughout is ignored, so one check is enough.
    QTest::newRow("a layout group switch is not watched") << false << Qt::KeyboardModifiers(Qt::GroupSwitchModifier) << -1 << 0 << 1 << 0;
    // Held throughout: 31 checks, the first plus one after each of the 30 pauses.
    QTest::newRow("shift throughout") << false << shift << -1 << 0 << 31 << allPausesMs;
    QTest::newRow("alt+shift throughout") << false << (Qt::AltModifier | shift) << -1 << 0 << 31 << allPausesMs;
    QTest::newRow("super throughout") << false << Qt::KeyboardModifiers(Qt::MetaModifier) << -1 << 0 << 31 << allPausesMs;
    QTest::newRow("ctrl throughout") << false << Qt::KeyboardModifiers(Qt::ControlModifier) << -1 << 0 << 31 << allPausesMs;
    QTest::newRow("key throughout") << false << none << 0 << -1 << 31 << allPausesMs;
    // Released after 50 ms: more than one check but fewer than 31, and at least 50 ms waited.
    QTest::newRow("shift released") << false << shift << 50 << 0 << -1 << 50;
    // The wait lasts until a key that is not a modifier is also released, at 100 ms, though the
    // modifiers went up at 30.
    QTest::newRow("modifiers up, key released") << false << Qt::KeyboardModifiers(Qt::ControlModifier) << 30 << 100 << -1 << 100;
    // The paste key waits on held keys the same way the copy key does.
    QTest::newRow("paste, shift throughout") << true << shift << -1 << 0 << 31 << allPausesMs;
    QTest::newRow("paste, key released") << true << none << 0 << 75 << -1 << 75;
}

void TestSelectionService::waitsForKeysBeforePosting()
{
    QFETCH(bool, paste);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, modifiersForMs);
    QFETCH(int, keyForMs);
    QFETCH(int, expectedChecks);
    QFETCH(int, minimumMs);

    // -1 gives no release time, so the key is held throughout; any other value is the time until
    // release.
    const auto holdFor = [](int ms) { return ms < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(ms)); };
    if (modifiers != Qt::NoModifier) {
        m_keyEvents->holdModifiers(modifiers, holdFor(modifiersForMs));
    }
    // 0 means no key other than a modifier is held.
    if (keyForMs != 0) {
        m_keyEvents->holdKey(holdFor(keyForMs));
    }
    copyPuts({ item({ { "text/plain;charset=utf-8", text("copied") } }) });

    const Clock::time_point start = Clock::now();
    if (paste) {
        // The editor is already in front, so no activation adds to the wait.
        QCoro::waitFor(m_selection->replaceSelection(QStringLiteral("plain words"), editor, false));
    } else {
        QCoro::waitFor(m_selection->captureSelection(true));
    }

    QCOMPARE(m_keyEvents->keystrokes.size(), 1);
    const FakeKeyEvents::Keystroke keystroke = m_keyEvents->keystrokes.first();
    QCOMPARE(keystroke.key, paste ? ctrlV : ctrlC);
    // -1 asks only for a count between 2 and 30, since a release races the polls.
    if (expectedChecks > 0) {
        QCOMPARE(m_keyEvents->modifierQueries, expectedChecks);
    } else {
        QVERIFY2(m_keyEvents->modifierQueries > 1 && m_keyEvents->modifierQueries < 31, QByteArray::number(m_keyEvents->modifierQueries));
    }
    const qint64 waitedMs = msBetween(start, keystroke.postedAt);
    qInfo("waited %lld ms, %d checks", static_cast<long long>(waitedMs), m_keyEvents->modifierQueries);
    QVERIFY2(waitedMs >= minimumMs - slackMs, QByteArray::number(waitedMs));
}

void TestSelectionService::unchangedClipboardMeansNothingSelected()
{
    const QList<ClipboardItem> before { item({ { "text/plain;charset=utf-8", text("mine") }, { "text/html", text("<i>mine</i>") } }) };
    m_clipboard->setExternalItems(before);
    const qint64 changeCount = m_clipboard->changeCount();
    // Reset so only the capture's own reads are counted.
    m_clipboard->changeCountQueries = 0;

    const Clock::time_point start = Clock::now();
    const auto result = QCoro::waitFor(m_selection->captureSelection(true));
    const qint64 elapsedMs = msBetween(start, Clock::now());

    QVERIFY(std::holds_alternative<SelectionService::CaptureError>(result));
    const auto error = std::get<SelectionService::CaptureError>(result);
    QCOMPARE(error, SelectionService::CaptureError::nothingSelected());
    QCOMPARE(error.errorDescription(), QStringLiteral("Nothing is selected. Highlight some corporate speak first."));
    QCOMPARE(m_keyEvents->keystrokes.size(), 1);
    // One reading before the copy, then one per poll.
    QCOMPARE(m_clipboard->changeCountQueries - 1, copyPolls);
    qInfo("polled for %lld ms", static_cast<long long>(elapsedMs));
    // The polling must take at least 25 × quick.copyPoll, less the 15 ms slack.
    QVERIFY2(elapsedMs >= copyPolls * quick.copyPoll.count() - slackMs, QByteArray::number(elapsedMs));
    // Nothing copied means nothing to put back, so nothing is written.
    QVERIFY(m_clipboard->writeLog.isEmpty());
    QCOMPARE(m_clipboard->changeCount(), changeCount);
    QCOMPARE(m_clipboard->currentItems(), std::optional(before));
}

void TestSelectionService::copyPutsClipboardBack_data()
{
    QTest::addColumn<QList<ClipboardItem>>("before");
    QTest::addColumn<QList<ClipboardItem>>("copied");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("expectedText"); // null: nothing selected

    // Two items, the second holding a single zero byte and a uri-list, so a restore must keep the
    // item count, the formats and the binary data.
    const QList<ClipboardItem> rich {
        item({ { "text/plain;charset=utf-8", text("quarterly") }, { "text/html", text("<p>quarterly</p>") }, { "image/png", binary() } }),
        item({ { "application/octet-stream", QByteArray(1, '\0') }, { "text/uri-list", text("file:///tmp/a\r\n") } }),
    };
    const QList<ClipboardItem> copiedText { item({ { "text/plain;charset=utf-8", text("move the needle") } }) };
    const QString needle = QStringLiteral("move the needle");

    QTest::newRow("several items and formats") << rich << copiedText << true << needle;
    // An empty user clipboard: the restore clears and writes nothing after that.
    QTest::newRow("empty clipboard stays empty") << QList<ClipboardItem>() << copiedText << true << needle;
    // A copy without plain text counts as nothing selected, yet the user's clipboard is still put
    // back.
    QTest::newRow("copy without plain text") << rich << QList<ClipboardItem> { item({ { "image/png", binary() } }) } << true << QString();
    // Copied text that is only whitespace also counts as nothing selected.
    QTest::newRow("copy of blank text") << rich << QList<ClipboardItem> { item({ { "text/plain;charset=utf-8", text(" \n ") } }) } << true
                                        << QString();
    // Without a restore the copied item stays on the clipboard and nothing is written.
    QTest::newRow("no restore asked") << rich << copiedText << false << needle;
}

void TestSelectionService::copyPutsClipboardBack()
{
    QFETCH(QList<ClipboardItem>, before);
    QFETCH(QList<ClipboardItem>, copied);
    QFETCH(bool, restore);
    QFETCH(QString, expectedText);

    m_clipboard->setExternalItems(before);
    copyPuts(copied);

    const auto result = QCoro::waitFor(m_selection->captureSelection(restore));

    if (expectedText.isNull()) {
        QVERIFY(std::holds_alternative<SelectionService::CaptureError>(result));
        QCOMPARE(std::get<SelectionService::CaptureError>(result), SelectionService::CaptureError::nothingSelected());
    } else {
        QVERIFY(std::holds_alternative<SelectionService::Capture>(result));
        QCOMPARE(std::get<SelectionService::Capture>(result).text, expectedText);
        QVERIFY(std::get<SelectionService::Capture>(result).viaCopy);
    }
    QCOMPARE(m_clipboard->currentItems(), std::optional(restore ? before : copied));
    if (restore) {
        // Cleared first; an empty snapshot writes nothing after that.
        QCOMPARE(m_clipboard->writeLog.first(), QStringLiteral("clear"));
        // Traced: with rich, a clear and one write make 2 entries; with an empty clipboard the
        // clear alone makes 1.
        QCOMPARE(m_clipboard->writeLog.size(), before.isEmpty() ? 1 : 2);
    } else {
        QVERIFY(m_clipboard->writeLog.isEmpty());
    }
}

// Where keys go through a desktop session, the copy asks for one first; the
// user's clipboard is read and put back only when the copy key can go, and
// comes back whatever becomes of the copied text.
void TestSelectionService::copyWhereKeysMayNotGo_data()
{
    QTest::addColumn<KeyEvents::Access>("access");
    QTest::addColumn<bool>("sendable");
    QTest::addColumn<CopyOutcome>("copyOutcome");
    QTest::addColumn<QString>("expectedText"); // null: nothing selected
    // A substring that some message in the capture log category must contain.
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("unfocusedClipboard");

    const QString copied = QStringLiteral("copied");
    QTest::newRow("granted after asking") << KeyEvents::Access::granted << true << CopyOutcome::text << copied
                                          << QStringLiteral("through the copy") << true;
    QTest::newRow("declined") << KeyEvents::Access::declined << true << CopyOutcome::text << QString()
                              << QStringLiteral("the user declined") << true;
    QTest::newRow("no session") << KeyEvents::Access::unavailable << true << CopyOutcome::text << QString()
                                << QStringLiteral("no answer or no way here") << true;
    // Access granted, but copyAndPasteSendable is false, so no key goes out.
    QTest::newRow("terminal without a safe copy key") << KeyEvents::Access::granted << false << CopyOutcome::text << QString()
                                                      << QStringLiteral("no copy key that is safe to send") << true;
    // The key goes out but the clipboard never changes, so the polls run out.
    QTest::newRow("session closed before the copy key")
        << KeyEvents::Access::granted << true << CopyOutcome::nothing << QString() << QStringLiteral("did not change within") << true;
    // The clipboard changes, but its data is slow to read, so no text arrives.
    QTest::newRow("copied text never handed over") << KeyEvents::Access::granted << true << CopyOutcome::neverHandedOver << QString()
                                                   << QStringLiteral("The copy gave no text") << true;
    // Nor is the desktop asked for keystrokes then.
    QTest::newRow("clipboard only ours while focused")
        << KeyEvents::Access::granted << true << CopyOutcome::text << QString() << QStringLiteral("could not be put back") << false;
}

void TestSelectionService::copyWhereKeysMayNotGo()
{
    QFETCH(KeyEvents::Access, access);
    QFETCH(bool, sendable);
    QFETCH(CopyOutcome, copyOutcome);
    QFETCH(QString, expectedText);
    QFETCH(QString, logged);
    QFETCH(bool, unfocusedClipboard);

    const QList<ClipboardItem> before { item({ { "text/plain;charset=utf-8", text("mine") }, { "image/png", binary() } }) };
    m_clipboard->setExternalItems(before);
    // The service is rebuilt from the changed services for this row.
    m_services.clipboardWorksUnfocused = unfocusedClipboard;
    m_selection = std::make_unique<SelectionService>(m_services, quick);
    m_keyEvents->access = access;
    // Key access answers 30 ms after it is asked for.
    m_keyEvents->accessDelay = 30ms;
    m_keyEvents->copyAndPasteSendable = sendable;
    const QList<ClipboardItem> copiedItems { item({ { "text/plain;charset=utf-8", text("copied") } }) };
    m_keyEvents->onKeystroke = [this, copyOutcome, copiedItems](QKeyCombination) {
        if (copyOutcome == CopyOutcome::text) {
            m_clipboard->setExternalItems(copiedItems);
        } else if (copyOutcome == CopyOutcome::neverHandedOver) {
            m_clipboard->setSlowExternalItems(copiedItems);
        }
    };
    LogCapture log;

    const auto result = QCoro::waitFor(m_selection->captureSelection(true));

    if (expectedText.isNull()) {
        QVERIFY(std::holds_alternative<SelectionService::CaptureError>(result));
        QCOMPARE(std::get<SelectionService::CaptureError>(result), SelectionService::CaptureError::nothingSelected());
    } else {
        QVERIFY(std::holds_alternative<SelectionService::Capture>(result));
        QCOMPARE(std::get<SelectionService::Capture>(result).text, expectedText);
    }
    // The desktop is asked for key access once, and only when the clipboard works unfocused.
    QCOMPARE(m_keyEvents->preparations, unfocusedClipboard ? 1 : 0);
    // The copy key goes out only when access is granted, the key is sendable and the clipboard
    // works unfocused.
    const bool keySent = access == KeyEvents::Access::granted && sendable && unfocusedClipboard;
    QCOMPARE(m_keyEvents->keystrokes.size(), keySent ? 1 : 0);
    QCOMPARE(m_clipboard->currentItems(), std::optional(before));
    // Written to only to put back what a copy replaced.
    QCOMPARE(m_clipboard->writeLog.isEmpty(), copyOutcome == CopyOutcome::nothing || !keySent);
    // On failure, every message from the capture log category is printed.
    QVERIFY2(!log.messages(QStringLiteral("tralvento.capture")).filter(logged).isEmpty(),
        qPrintable(log.messages(QStringLiteral("tralvento.capture")).join(u'\n')));
}

void TestSelectionService::snapshotKeepsItemsWithoutData()
{
    const QByteArray png = binary();
    // The first item lists two types that give no data; the second has real bytes.
    m_clipboard->setExternalItems(QList<ListedItem> {
        ListedItem { { QStringLiteral("image/png"), std::nullopt }, { QStringLiteral("text/html"), std::nullopt } },
        ListedItem { { QStringLiteral("image/png"), png } },
    });

    const std::optional<ClipboardSnapshot> snapshot = QCoro::waitFor(ClipboardSnapshot::take(*m_clipboard));
    QVERIFY(snapshot);
    // The item with no readable data becomes an empty item, kept in place, so the count and order
    // of items survive.
    QCOMPARE(snapshot->items, (QList<ClipboardItem> { ClipboardItem(), item({ { "image/png", png } }) }));

    m_clipboard->setExternalString(QStringLiteral("someone else"));
    QVERIFY(QCoro::waitFor(snapshot->restore(*m_clipboard)));
    // The restore writes both items back, the first of them empty.
    QCOMPARE(m_clipboard->listedItems().size(), 2);
    QVERIFY(m_clipboard->listedItems().first().isEmpty());
    QCOMPARE(m_clipboard->currentItems(), std::optional(snapshot->items));

    // A clipboard that reports nothing at all is put back empty.
    m_clipboard->setReportsNothing();
    const std::optional<ClipboardSnapshot> nothing = QCoro::waitFor(ClipboardSnapshot::take(*m_clipboard));
    QVERIFY(nothing);
    QVERIFY(nothing->items.isEmpty());
    m_clipboard->setExternalString(QStringLiteral("someone else"));
    m_clipboard->writeLog.clear();
    QVERIFY(QCoro::waitFor(nothing->restore(*m_clipboard)));
    // Restoring an empty snapshot only clears the clipboard.
    QCOMPARE(m_clipboard->writeLog, QStringList { QStringLiteral("clear") });
    QCOMPARE(m_clipboard->currentItems(), std::optional(QList<ClipboardItem>()));

    // One that cannot be read in full yields no snapshot to put back.
    m_clipboard->setSlowExternalItems({ item({ { "image/png", png } }) });
    QCOMPARE(QCoro::waitFor(ClipboardSnapshot::take(*m_clipboard)), std::nullopt);
}

void TestSelectionService::unsavedClipboardIsLeftAlone_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("restore");

    QTest::newRow("capture") << false << true;
    QTest::newRow("replace") << true << true;
    // Nothing is to be put back, so nothing needs saving.
    QTest::newRow("capture, clipboard not put back") << false << false;
    QTest::newRow("replace, clipboard not put back") << true << false;
}

void TestSelectionService::unsavedClipboardIsLeftAlone()
{
    QFETCH(bool, replace);
    QFETCH(bool, restore);

    // Slow to read, so no snapshot of it can be taken.
    const QList<ClipboardItem> before { item({ { "text/plain;charset=utf-8", text("a hundred megabytes") } }) };
    m_clipboard->setSlowExternalItems(before);
    copyPuts({ item({ { "text/plain;charset=utf-8", text("copied") } }) });

    if (replace) {
        const std::optional<SelectionService::ReplaceError> error
            = QCoro::waitFor(m_selection->replaceSelection(QStringLiteral("plain words"), editor, restore));
        // With a restore asked, a clipboard that cannot be saved stops the replace. Without one,
        // the replace goes ahead and returns no error.
        QCOMPARE(error, restore ? std::optional(SelectionService::ReplaceError::clipboardNotSaved()) : std::nullopt);
    } else {
        const auto result = QCoro::waitFor(m_selection->captureSelection(restore));
        if (restore) {
            QVERIFY(std::holds_alternative<SelectionService::CaptureError>(result));
            QCOMPARE(std::get<SelectionService::CaptureError>(result), SelectionService::CaptureError::clipboardNotSaved());
        } else {
            QVERIFY(std::holds_alternative<SelectionService::Capture>(result));
            QCOMPARE(std::get<SelectionService::Capture>(result).text, QStringLiteral("copied"));
        }
    }

    // With a restore asked, nothing was sent or written, and the user's item is untouched.
    if (restore) {
        QVERIFY(m_keyEvents->keystrokes.isEmpty());
        QVERIFY(m_clipboard->writeLog.isEmpty());
        QCOMPARE(m_clipboard->currentItems(), std::optional(before));
    } else {
        // Nothing needed saving, so the key went out as usual.
        QCOMPARE(m_keyEvents->keystrokes.size(), 1);
        QCOMPARE(m_keyEvents->keystrokes.first().key, replace ? ctrlV : ctrlC);
    }
}

void TestSelectionService::replaceReportsAClipboardNotPutBack()
{
    m_clipboard->setExternalItems(QList<ClipboardItem> { item({ { "text/html", text("<p>mine</p>") } }) });
    // Writes are refused from the start. The paste key still goes out once, and the replace
    // reports that the clipboard was not restored.
    m_clipboard->refusesWrites = true;

    const std::optional<SelectionService::ReplaceError> error
        = QCoro::waitFor(m_selection->replaceSelection(QStringLiteral("plain words"), editor, true));

    QCOMPARE(error, std::optional(SelectionService::ReplaceError::clipboardNotRestored()));
    QCOMPARE(m_keyEvents->keystrokes.size(), 1);
    // The last write recorded is an attempt to write.
    QCOMPARE(m_clipboard->writeLog.last(), QStringLiteral("write"));
}

void TestSelectionService::replace_data()
{
    // 0 stands for no application in front.
    QTest::addColumn<qint64>("activePid"); // 0: none
    QTest::addColumn<qint64>("targetPid"); // 0: none given
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("expectActivation");

    // The target is already in front, so it is pasted into without an activation.
    QTest::newRow("target in front") << editor.processId << editor.processId << true << false;
    // Another application, or nothing, in front: the target is activated first.
    QTest::newRow("other app in front") << mailer.processId << editor.processId << true << true;
    QTest::newRow("nothing in front") << qint64(0) << editor.processId << true << true;
    // No target given: nothing is activated, and the paste goes wherever the focus is.
    QTest::newRow("no target given") << mailer.processId << qint64(0) << true << false;
    QTest::newRow("no restore") << editor.processId << editor.processId << false << false;
}

void TestSelectionService::replace()
{
    QFETCH(qint64, activePid);
    QFETCH(qint64, targetPid);
    QFETCH(bool, restore);
    QFETCH(bool, expectActivation);

    // Maps a process id to one of the two applications; any other id gives none.
    const auto app = [](qint64 pid) {
        return pid == editor.processId ? std::optional(editor) : pid == mailer.processId ? std::optional(mailer) : std::nullopt;
    };
    m_workspace->active = app(activePid);
    const QList<ClipboardItem> before { item({ { "text/html", text("<p>mine</p>") }, { "image/png", binary() } }) };
    m_clipboard->setExternalItems(before);
    const QString replacement = QStringLiteral("We are out of money.");

    bool pastedReplacement = false;
    // At the paste, the clipboard must hold the replacement, marked transient.
    m_keyEvents->onKeystroke
        = [&](QKeyCombination) { pastedReplacement = m_clipboard->currentString() == replacement && m_clipboard->isTransient(); };

    // Without an activation nothing waits before the paste, given a clipboard
    // that answers at once.
    m_clipboard->answerLater = false;
    // Started but not awaited. Without an activation the paste key goes out before the first
    // suspension; with one, nothing has gone out yet.
    QCoro::Task<std::optional<SelectionService::ReplaceError>> task = m_selection->replaceSelection(replacement, app(targetPid), restore);
    QCOMPARE(m_keyEvents->keystrokes.size(), expectActivation ? 0 : 1);
    QCOMPARE(QCoro::waitFor(task), std::nullopt);
    const Clock::time_point end = Clock::now();

    QCOMPARE(m_workspace->activations.size(), expectActivation ? 1 : 0);
    QCOMPARE(m_keyEvents->keystrokes.size(), 1);
    const FakeKeyEvents::Keystroke paste = m_keyEvents->keystrokes.first();
    QCOMPARE(paste.key, ctrlV);
    QVERIFY(pastedReplacement);
    if (expectActivation) {
        QCOMPARE(m_workspace->activations.first().application.processId, targetPid);
        const qint64 settleMs = msBetween(m_workspace->activations.first().at, paste.postedAt);
        qInfo("pasted %lld ms after activating", static_cast<long long>(settleMs));
        // At least quick.activation must pass between activating the target and pasting.
        QVERIFY2(settleMs >= quick.activation.count() - slackMs, QByteArray::number(settleMs));
    }
    if (restore) {
        const qint64 restoreMs = msBetween(paste.postedAt, end);
        qInfo("restored %lld ms after pasting", static_cast<long long>(restoreMs));
        // At least quick.restore must pass after the paste before the user's items are back.
        QVERIFY2(restoreMs >= quick.restore.count() - slackMs, QByteArray::number(restoreMs));
        QCOMPARE(m_clipboard->currentItems(), std::optional(before));
    } else {
        // Without a restore, only the replacement stays on the clipboard, as a single item.
        QCOMPARE(m_clipboard->currentString(), std::optional(replacement));
        QCOMPARE(m_clipboard->currentItems()->size(), 1);
    }
}

// With the categories on, a capture and a replacement say why they read or
// pasted nothing, and how they read the text, but never the text.
void TestSelectionService::logsSayWhyNotWhat()
{
    // A distinctive string, searched for in every log message.
    const QString secret = QStringLiteral("quarterly-synergy-4711");
    LogCapture log;

    copyPuts({ item({ { "text/plain;charset=utf-8", secret.toUtf8() } }) });
    const auto copied = QCoro::waitFor(m_selection->captureSelection(true));
    QCOMPARE(std::get<SelectionService::Capture>(copied).text, secret);
    // Without the handler the copy key changes nothing, so the second capture runs out of polls.
    m_keyEvents->onKeystroke = nullptr;
    const auto nothing = QCoro::waitFor(m_selection->captureSelection(true));
    QCOMPARE(std::get<SelectionService::CaptureError>(nothing), SelectionService::CaptureError::nothingSelected());
    // The slow clipboard makes the replace fail with clipboardNotSaved before anything is pasted.
    m_clipboard->setSlowExternalItems({ item({ { "text/plain;charset=utf-8", secret.toUtf8() } }) });
    QCOMPARE(QCoro::waitFor(m_selection->replaceSelection(secret, editor, true)),
        std::optional(SelectionService::ReplaceError::clipboardNotSaved()));

    const QStringList capture = log.messages(QStringLiteral("tralvento.capture"));
    // selectedText was never set, so both captures log that accessibility gave nothing.
    QCOMPARE(capture.filter(QStringLiteral("Accessibility gave no selection")).size(), 2);
    // The copy is logged with its length in characters, never with its text.
    QCOMPARE(capture.filter(QStringLiteral("Read %1 characters through the copy").arg(secret.size())).size(), 1);
    QCOMPARE(capture.filter(QStringLiteral("did not change within")).size(), 1);
    QCOMPARE(capture.filter(QStringLiteral("nothing is selected")).size(), 1);
    QCOMPARE(log.messages(QStringLiteral("tralvento.replace")).filter(QStringLiteral("could not be saved")).size(), 1);
    // The check covers every category, not only capture and replace.
    for (const QString &message : log.messages()) {
        QVERIFY2(!message.contains(secret), qPrintable(message));
    }
}

QTEST_GUILESS_MAIN(TestSelectionService)
#include "tst_selectionservice.moc"
