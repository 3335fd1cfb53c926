/*
 * Drives ReplaceCommand against a fake clipboard, fake key events and a fake workspace, and reads
 * what it writes to standard error. One table test takes away or refuses each thing a paste needs.
 * It expects exit code 1, a "Nothing was pasted: " line with the reason, no keystroke, no
 * clipboard write, and the user's text left in place. The other test grants access after a delay.
 * It expects exactly one access request, one Ctrl+V, and the new text on the clipboard at the
 * moment of that keystroke.
 */
#include "FakeClipboard.h"
#include "FakeKeyEvents.h"
#include "FakeWorkspace.h"
#include "ReplaceCommand.h"

#include <QCoroTask>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The one keystroke a granted replace is expected to send.
constexpr QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);

// What the code under test writes to standard error meanwhile.
class StandardErrorCapture
{
public:
    // Flushing stdio first keeps output buffered before the capture out of the file. The duplicate
    // keeps the real descriptor so it can be put back. After dup2, anything written to descriptor
    // 2 lands in the temporary file, whether it comes through stdio, Qt logging or raw writes.
    StandardErrorCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Restores standard error even when take was never called, for example when a QVERIFY returns
    // early.
    ~StandardErrorCapture() { restore(); }
    Q_DISABLE_COPY_MOVE(StandardErrorCapture)

    QByteArray take()
    {
        // Restoring first flushes stdio into the file before reading. The seek is needed because
        // the write position sits at the end.
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // A negative m_saved marks the real descriptor as already restored, so take followed by
        // the destructor restores and closes only once.
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    // -1 while standard error is not redirected.
    int m_saved = -1;
};

}

class TestReplaceCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWhatCannotBePasted_data();
    void refusesWhatCannotBePasted();
    void grantedKeystrokesPaste();
};

// Where no paste can be sent, the command says why and fails before the
// clipboard is touched: a success here used to leave the selection as it was.
void TestReplaceCommand::refusesWhatCannotBePasted_data()
{
    QTest::addColumn<bool>("hasClipboard");
    QTest::addColumn<bool>("hasKeyEvents");
    QTest::addColumn<KeyEvents::Access>("access");
    QTest::addColumn<bool>("pasteSendable");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("no clipboard without a window")
        << false << true << KeyEvents::Access::granted << true << QByteArray("set the clipboard");
    QTest::newRow("no keystrokes at all") << true << false << KeyEvents::Access::granted << true << QByteArray("no way to send keystrokes");
    QTest::newRow("keystrokes declined") << true << true << KeyEvents::Access::declined << true << QByteArray("was declined");
    QTest::newRow("portal missing or silent") << true << true << KeyEvents::Access::unavailable << true << QByteArray("portal is missing");
    QTest::newRow("terminal without a safe paste key")
        << true << true << KeyEvents::Access::granted << false << QByteArray("no paste key that is safe");
}

void TestReplaceCommand::refusesWhatCannotBePasted()
{
    QFETCH(bool, hasClipboard);
    QFETCH(bool, hasKeyEvents);
    QFETCH(KeyEvents::Access, access);
    QFETCH(bool, pasteSendable);
    QFETCH(QByteArray, reason);

    FakeClipboard clipboard;
    clipboard.setExternalString(u"the user's own words"_s);
    // Clearing the log drops the write made by setExternalString, so the later isEmpty check
    // counts only writes made by the command.
    clipboard.writeLog.clear();
    FakeKeyEvents keyEvents;
    keyEvents.access = access;
    keyEvents.copyAndPasteSendable = pasteSendable;
    FakeWorkspace workspace;
    PlatformServices services;
    // A null service is how the "no clipboard" and "no keystrokes" rows model an absent
    // capability.
    services.clipboard = hasClipboard ? &clipboard : nullptr;
    services.keyEvents = hasKeyEvents ? &keyEvents : nullptr;
    services.workspace = &workspace;

    ReplaceCommand command;
    // A nullopt from parse means the words were accepted, so each failure below comes from run.
    QCOMPARE(command.parse({ u"plain words"_s }), std::nullopt);
    // Capture starts after parse, so only what run writes is checked.
    StandardErrorCapture err;
    const int exitCode = QCoro::waitFor(command.run(services));
    const QByteArray written = err.take();

    QCOMPARE(exitCode, 1);
    // The message must have this prefix, contain the row's reason and end in a newline. On failure
    // the captured text itself is printed.
    QVERIFY2(written.startsWith("Nothing was pasted: ") && written.contains(reason) && written.endsWith('\n'), written.constData());
    QVERIFY(keyEvents.keystrokes.isEmpty());
    QVERIFY(clipboard.writeLog.isEmpty());
    QCOMPARE(clipboard.currentString(), std::optional(u"the user's own words"_s));
}

void TestReplaceCommand::grantedKeystrokesPaste()
{
    FakeClipboard clipboard;
    FakeKeyEvents keyEvents;
    // A 20 ms delay makes the access grant asynchronous, so the test sees whether run waits for it
    // before pasting.
    keyEvents.accessDelay = std::chrono::milliseconds(20);
    std::optional<QString> heldAtPaste;
    // Records the clipboard at the instant of the paste keystroke, which must already hold the
    // replacement words.
    keyEvents.onKeystroke = [&](QKeyCombination) { heldAtPaste = clipboard.currentString(); };
    FakeWorkspace workspace;
    PlatformServices services;
    services.clipboard = &clipboard;
    services.keyEvents = &keyEvents;
    services.workspace = &workspace;

    ReplaceCommand command;
    QCOMPARE(command.parse({ u"plain words"_s }), std::nullopt);
    StandardErrorCapture err;
    QCoro::waitFor(command.run(services));
    const QByteArray written = err.take();

    // Asked once, and only then the paste.
    QCOMPARE(keyEvents.preparations, 1);
    QCOMPARE(keyEvents.keystrokes.size(), 1);
    QCOMPARE(keyEvents.keystrokes.constFirst().key, ctrlV);
    QCOMPARE(heldAtPaste, std::optional(u"plain words"_s));
    QVERIFY2(!written.contains("Nothing was pasted"), written.constData());
}

QTEST_GUILESS_MAIN(TestReplaceCommand)
#include "tst_replacecommand.moc"
