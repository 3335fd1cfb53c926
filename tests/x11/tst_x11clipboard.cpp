/*
 * Drives X11Clipboard against real CLIPBOARD owners on the X server: xclip processes, a Qt helper
 * window, a scripted owner on a private XCB connection, and a helper program that sends data in
 * INCR parts. Most tests let another owner claim the selection, then read it through the clipboard
 * under test. The result is compared with what selectionTargets and selectionTarget report on
 * their own, outside X11Clipboard. The snapshot test also writes the read items back and checks
 * every target byte for byte, and checks that no unexpected target was added. Other tests cover
 * clearing, change counting, the password-manager marker of transient text, text decoding, owners
 * that stall or refuse, and the size bound of SelectionReader.convert.
 */
#include "NoisePng.h"
#include "X11Clipboard.h"
#include "X11Support.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Targets every selection lists about itself, and the text aliases Qt
// always serves together for plain text.
const QSet<QString> protocolTargets { u"TARGETS"_s, u"MULTIPLE"_s, u"TIMESTAMP"_s, u"SAVE_TARGETS"_s };
// These four are tolerated as new targets after a restore only when the original owner offered at
// least one of them.
const QSet<QString> textAliases { u"text/plain"_s, u"UTF8_STRING"_s, u"STRING"_s, u"TEXT"_s };

// Returns an empty path when the file cannot be opened or not every byte is written, so a
// non-empty result names a complete file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return path;
}

}

// QtTest runs each private slot as a test case, and each _data slot fills the rows of the test of
// the same name.
class TestX11Clipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void snapshotRestoresEveryTargetByteForByte_data();
    void snapshotRestoresEveryTargetByteForByte();
    void emptyClipboardIsRestoredEmpty_data();
    void emptyClipboardIsRestoredEmpty();
    void writeRightAfterAnotherProgramTookTheClipboard();
    void changeCountFollowsEveryChange();
    void transientStringIsMarkedForClipboardManagers();
    void textOfAnotherProgram_data();
    void textOfAnotherProgram();
    void ownerHoldingBackATarget_data();
    void ownerHoldingBackATarget();
    void silentOwnerIsGivenUpWhileTheLoopRuns();
    void readStopsAtItsBound_data();
    void readStopsAtItsBound();

private:
    // Another program owning CLIPBOARD with one target.
    BackgroundProcess startXclip(const QString &target, const QByteArray &bytes);

    // m_dir holds the files the Qt helper window reads its clipboard formats from; m_png is one
    // large PNG shared by the rows that need an image.
    QTemporaryDir m_dir;
    QByteArray m_png;
};

void TestX11Clipboard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_png = noisePng();
    // The PNG must exceed 4 MiB, so the image rows exercise a multi-megabyte transfer.
    QVERIFY(m_png.size() > 4 * 1024 * 1024);
}

// Runs xclip with -i so that it takes the content from stdin, and with -t so that it serves
// exactly one target; closing stdin marks the end of the content. Returns null if the process does
// not start within 10 s.
BackgroundProcess TestX11Clipboard::startXclip(const QString &target, const QByteArray &bytes)
{
    BackgroundProcess process(new QProcess);
    process->start(u"xclip"_s, { u"-quiet"_s, u"-i"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, target });
    if (!process->waitForStarted(10000)) {
        return nullptr;
    }
    process->write(bytes);
    process->closeWriteChannel();
    // Loops until the pipe is drained or a wait fails, so a PNG of several megabytes is fully
    // handed over before the caller waits on the clipboard.
    while (process->bytesToWrite() > 0 && process->waitForBytesWritten(10000)) { }
    return process;
}

void TestX11Clipboard::snapshotRestoresEveryTargetByteForByte_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("xclip: UTF-8 text") << u"xclip"_s << u"UTF8_STRING"_s << u"Grüße, “quoted” ✓ 🔥\nsecond line"_s.toUtf8();
    QTest::newRow("xclip: charset text") << u"xclip"_s << u"text/plain;charset=utf-8"_s << u"naïve text"_s.toUtf8();
    QTest::newRow("xclip: HTML") << u"xclip"_s << u"text/html"_s << QByteArray("<b>bold</b> &amp; <i>ünïcode</i>");
    // The bytes are left empty here and replaced by m_png in the test body, because the PNG only
    // exists after initTestCase.
    QTest::newRow("xclip: 5 MB PNG") << u"xclip"_s << u"image/png"_s << QByteArray();
    // An empty target selects the Qt helper owner, which offers text, HTML and PNG together; no
    // single target is checked against given bytes.
    QTest::newRow("Qt program: text, HTML and PNG") << u"qt"_s << QString() << QByteArray();
}

void TestX11Clipboard::snapshotRestoresEveryTargetByteForByte()
{
    QFETCH(QString, owner);
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);
    if (target == u"image/png"_s) {
        bytes = m_png;
    }

    X11Clipboard clipboard;
    BackgroundProcess xclip;
    std::unique_ptr<TextWindow> qtOwner;
    if (owner == u"xclip"_s) {
        xclip = startXclip(target, bytes);
        QVERIFY(xclip);
    } else {
        // The helper window reads each format from the file named in its clipboard command and
        // must answer ok.
        const QString text = writeFile(m_dir, u"text"_s, u"plain ✓"_s.toUtf8());
        const QString html = writeFile(m_dir, u"html"_s, "<p>rich</p>");
        const QString png = writeFile(m_dir, u"png"_s, m_png);
        qtOwner = std::make_unique<TextWindow>(u"owner"_s, QString());
        QVERIFY(qtOwner->isReady());
        QCOMPARE(qtOwner->command(
                     "clipboard text/plain=" + text.toLocal8Bit() + " text/html=" + html.toLocal8Bit() + " image/png=" + png.toLocal8Bit()),
            QByteArray("ok"));
    }
    // The snapshot must be of the other owner's content, so this waits until we no longer own the
    // clipboard and targets are listed.
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard.ownsContents() && !selectionTargets().isEmpty(), 10000);

    // The bytes of every non-protocol target are recorded as the reference, fetched outside
    // X11Clipboard; a target that cannot be fetched fails the test and is named in the message.
    const QStringList before = selectionTargets();
    QHash<QString, QByteArray> beforeBytes;
    for (const QString &t : before) {
        if (!protocolTargets.contains(t)) {
            const std::optional<QByteArray> data = selectionTarget(t);
            QVERIFY2(data, qPrintable(t));
            beforeBytes.insert(t, *data);
        }
    }
    // For xclip rows the reference must already equal what xclip was given, so a later mismatch
    // points at the restore and not at the reference.
    if (!target.isEmpty()) {
        QCOMPARE(beforeBytes.value(target), bytes);
    }

    QElapsedTimer elapsed;
    elapsed.start();
    // waitFor runs the event loop until the items() coroutine finishes. A single item is expected,
    // holding one entry per format and no protocol or internal image targets.
    const ClipboardRead read = QCoro::waitFor(clipboard.items());
    qInfo("snapshot of %lld targets in %lld ms", qlonglong(beforeBytes.size()), elapsed.elapsed());
    QCOMPARE(read.outcome, ClipboardRead::Outcome::read);
    QCOMPARE(read.items.size(), 1);
    const QStringList types = read.items.first().keys();
    for (const QString &type : types) {
        QVERIFY2(!protocolTargets.contains(type) && type != u"application/x-qt-image"_s, qPrintable(type));
    }

    // Clearing first and then writing the read items back mirrors restoring a snapshot; afterwards
    // we must own the clipboard.
    QCoro::waitFor(clipboard.clearContents());
    QCoro::waitFor(clipboard.writeItems(read.items));
    QVERIFY(clipboard.ownsContents());

    // Records whether the original owner offered plain text under any alias, which decides whether
    // new text aliases are allowed below.
    const bool offeredText = std::any_of(before.cbegin(), before.cend(), [](const QString &t) { return textAliases.contains(t); });
    const QStringList after = selectionTargets();
    // Every recorded target must still be listed and must return exactly the bytes it returned
    // before.
    for (auto it = beforeBytes.cbegin(); it != beforeBytes.cend(); ++it) {
        QVERIFY2(after.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(selectionTarget(it.key()), std::optional(it.value()));
    }
    // Nothing converted is added: no image formats beside the PNG, only
    // the protocol's own targets and Qt's aliases of plain text.
    for (const QString &t : after) {
        // For example, if xclip offered only UTF8_STRING, then STRING, TEXT and text/plain
        // appearing afterwards pass, while any new image target would fail.
        const bool allowed = before.contains(t) || protocolTargets.contains(t) || (offeredText && textAliases.contains(t));
        QVERIFY2(allowed, qPrintable(u"added target "_s + t));
    }
}

void TestX11Clipboard::emptyClipboardIsRestoredEmpty_data()
{
    QTest::addColumn<bool>("ownedByUs");
    QTest::newRow("held by another program") << false;
    QTest::newRow("held by us") << true;
}

// Both rows start from a cleared clipboard and end by clearing it again, which must leave no
// owner: items reports nothing, string is empty and no targets are listed.
void TestX11Clipboard::emptyClipboardIsRestoredEmpty()
{
    QFETCH(bool, ownedByUs);
    X11Clipboard clipboard;
    QCoro::waitFor(clipboard.clearContents());
    QTRY_COMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::nothing);
    QVERIFY(selectionTargets().isEmpty());

    BackgroundProcess xclip;
    if (ownedByUs) {
        QCoro::waitFor(clipboard.writeItems({ ClipboardItem { { u"text/plain"_s, "copied" } } }));
        QVERIFY(clipboard.ownsContents());
    } else {
        xclip = startXclip(u"UTF8_STRING"_s, "copied");
        QVERIFY(xclip);
        // The string check below needs X11Clipboard to see xclip's content, so this retries until
        // a read succeeds.
        QTRY_COMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::read);
    }
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional(u"copied"_s));

    // Restoring the empty snapshot.
    QCoro::waitFor(clipboard.clearContents());
    QTRY_COMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::nothing);
    QVERIFY(!QCoro::waitFor(clipboard.string()));
    QVERIFY(!clipboard.ownsContents());
    QVERIFY(selectionTargets().isEmpty());
    // The xclip process is only present in the row where another program held the clipboard.
    if (xclip) {
        // xclip serves until it loses the selection.
        QTRY_COMPARE(xclip->state(), QProcess::NotRunning);
    }
}

// Claims the clipboard, lets xclip take it, and then writes again before Qt has processed the
// takeover. The write must still win.
void TestX11Clipboard::writeRightAfterAnotherProgramTookTheClipboard()
{
    X11Clipboard clipboard;
    QCoro::waitFor(clipboard.setTransientString(u"ours"_s));
    // Gives our claim time to take effect before xclip starts.
    QTest::qWait(100);

    BackgroundProcess xclip = startXclip(u"UTF8_STRING"_s, "theirs");
    QVERIFY(xclip);
    // Wait for the takeover without letting Qt see it: our claim then
    // carries an older time than theirs.
    X11::PrivateConnection observer;
    QVERIFY(observer.isValid());
    const xcb_atom_t clipboardAtom = X11::atom(observer.get(), "CLIPBOARD");
    bool taken = false;
    // Up to 500 polls 10 ms apart, about 5 s in all.
    for (int i = 0; i < 500 && !taken; ++i) {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(observer.get(), xcb_get_selection_owner(observer.get(), clipboardAtom), nullptr), &std::free);
        const xcb_setup_t *setup = xcb_get_setup(observer.get());
        const quint32 ourBase = xcb_get_setup(X11::connection())->resource_id_base;
        // An X resource id is its connection's base ORed with bits inside resource_id_mask.
        // Clearing those bits from the owner window therefore yields its connection's base, and a
        // base other than Qt's means another client owns the selection.
        taken = owner && owner->owner != XCB_WINDOW_NONE && (owner->owner & ~setup->resource_id_mask) != ourBase;
        if (!taken) {
            QThread::msleep(10);
        }
    }
    QVERIFY(taken);

    // Ownership and the UTF8_STRING content must now be ours, and xclip exits once it loses the
    // selection.
    QCoro::waitFor(clipboard.writeItems({ ClipboardItem { { u"text/plain"_s, "ours again" } } }));
    QVERIFY(clipboard.ownsContents());
    QCOMPARE(selectionTarget(u"UTF8_STRING"_s), std::optional(QByteArray("ours again")));
    QTRY_COMPARE(xclip->state(), QProcess::NotRunning);
}

void TestX11Clipboard::changeCountFollowsEveryChange()
{
    X11Clipboard clipboard;
    // Another program's takeover, setting transient text, writing items and clearing must each
    // raise the count above its previous value.
    const qint64 start = clipboard.changeCount();

    BackgroundProcess xclip = startXclip(u"UTF8_STRING"_s, "theirs");
    QVERIFY(xclip);
    QTRY_VERIFY(clipboard.changeCount() > start);

    qint64 before = clipboard.changeCount();
    QCoro::waitFor(clipboard.setTransientString(u"ours"_s));
    QVERIFY(clipboard.changeCount() > before);

    before = clipboard.changeCount();
    QCoro::waitFor(clipboard.writeItems({ ClipboardItem { { u"text/plain"_s, "ours again" } } }));
    QVERIFY(clipboard.changeCount() > before);

    before = clipboard.changeCount();
    QCoro::waitFor(clipboard.clearContents());
    QVERIFY(clipboard.changeCount() > before);

    // Reading changes nothing.
    QTest::qWait(200);
    // The 200 ms waits before and after the read let any late change arrive inside the measured
    // window; the count must stay the same.
    before = clipboard.changeCount();
    QCOMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::nothing);
    QTest::qWait(200);
    QCOMPARE(clipboard.changeCount(), before);
}

// Transient text must be served with the password-manager hint target holding secret, alongside
// the usual UTF-8 formats. It must give way like any other content when another program takes the
// clipboard.
void TestX11Clipboard::transientStringIsMarkedForClipboardManagers()
{
    X11Clipboard clipboard;
    const QString text = u"replacement “text” ✓"_s;
    QCoro::waitFor(clipboard.setTransientString(text));
    QVERIFY(clipboard.ownsContents());
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional(text));
    QVERIFY(selectionTargets().contains(u"x-kde-passwordManagerHint"_s));
    QCOMPARE(selectionTarget(u"x-kde-passwordManagerHint"_s), std::optional(QByteArray("secret")));
    QCOMPARE(selectionTarget(u"UTF8_STRING"_s), std::optional(text.toUtf8()));
    // The formats every clipboard of ours offers for such text.
    QCOMPARE(selectionTarget(u"text/plain;charset=utf-8"_s), std::optional(text.toUtf8()));

    BackgroundProcess xclip = startXclip(u"UTF8_STRING"_s, "theirs");
    QVERIFY(xclip);
    QTRY_VERIFY(!clipboard.ownsContents());
    QTRY_COMPARE(QCoro::waitFor(clipboard.string()), std::optional(u"theirs"_s));
}

void TestX11Clipboard::textOfAnotherProgram_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8") << u"UTF8_STRING"_s << u"Grüße ✓ 🔥"_s.toUtf8() << u"Grüße ✓ 🔥"_s;
    QTest::newRow("charset UTF-8") << u"text/plain;charset=utf-8"_s << u"naïve"_s.toUtf8() << u"naïve"_s;
    // Bytes under the STRING target are expected to decode as Latin-1 rather than as UTF-8.
    QTest::newRow("Latin-1") << u"STRING"_s << QByteArray("caf\xe9") << u"café"_s;
    // The eleven bytes are the ten letters of the literal plus its trailing NUL; the expected text
    // omits the NUL, so a terminating NUL must be dropped.
    QTest::newRow("C string") << u"UTF8_STRING"_s << QByteArray("terminated", 11) << u"terminated"_s;
}

void TestX11Clipboard::textOfAnotherProgram()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    X11Clipboard clipboard;
    BackgroundProcess xclip = startXclip(target, bytes);
    QVERIFY(xclip);
    // Waiting until the target is listed ensures xclip owns the clipboard before the string is
    // read.
    QTRY_VERIFY(selectionTargets().contains(target));
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional(text));
}

namespace {

// Awaits `task`, noting whether `flag` was already set when it answered.
template<typename T>
QCoro::Task<std::pair<T, bool>> answerAndFlag(QCoro::Task<T> task, const bool &flag)
{
    T value = co_await task;
    // flag is held by reference and read right after the task completes, so it reports its state
    // at that moment rather than when the call was made.
    co_return std::pair { std::move(value), flag };
}

}

namespace {

// Another owner of CLIPBOARD on a connection of its own, answering from the
// test's event loop: it lists text and a PNG, serves the text, and answers
// for the PNG as told.
class ScriptedOwner
{
public:
    // How the PNG request is handled: refused answers with property None, unanswered sends no
    // notify at all, and stalledMidTransfer announces an INCR transfer but sends no part of it.
    enum class Png {
        refused,
        unanswered,
        stalledMidTransfer,
    };

    // Claims CLIPBOARD from a fresh window on its own connection and polls that connection every 2
    // ms with a QTimer. The owner therefore answers only while the test's event loop runs, for
    // example inside QCoro::waitFor.
    explicit ScriptedOwner(Png png) : m_png(png)
    {
        xcb_connection_t *c = m_connection.get();
        const xcb_window_t window = m_connection.createWindow(0);
        xcb_set_selection_owner(c, window, X11::atom(c, "CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(c);
        QObject::connect(&m_pump, &QTimer::timeout, [this] { pump(); });
        m_pump.start(2);
    }

private:
    void pump()
    {
        // Only SelectionRequest events are answered. The high bit of response_type, which marks
        // events delivered through SendEvent, is masked off first. Every event is freed, and
        // replies are flushed once per round.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
            }
            std::free(event);
        }
        xcb_flush(m_connection.get());
    }

    void answer(const xcb_selection_request_event_t &request)
    {
        xcb_connection_t *c = m_connection.get();
        const xcb_atom_t utf8 = X11::atom(c, "UTF8_STRING");
        const xcb_atom_t png = X11::atom(c, "image/png");
        // property stays the requested one when data was written and becomes None for a refusal,
        // which signals a failed conversion to the requestor.
        xcb_atom_t property = request.property;
        if (request.target == X11::atom(c, "TARGETS")) {
            // Here request.target is TARGETS, so the list names TARGETS, UTF8_STRING and image/png
            // as three 32-bit atoms.
            const xcb_atom_t targets[] = { request.target, utf8, png };
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 3, targets);
        } else if (request.target == utf8) {
            // The five 8-bit bytes of words, with no terminator.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8, 8, 5, "words");
        } else if (request.target == png && m_png == Png::unanswered) {
            // Returning before the notify leaves the requestor waiting for an answer that never
            // comes.
            return;
        } else if (request.target == png && m_png == Png::stalledMidTransfer) {
            // Announces a large transfer and never sends a part of it.
            const quint32 size = 8 * 1024 * 1024;
            // An INCR property with a 32-bit size announces 8 MiB to follow in parts.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, X11::atom(c, "INCR"), 32, 1, &size);
        } else {
            // Any other target, including the refused PNG, is answered with property None.
            property = XCB_ATOM_NONE;
        }
        // The notify echoes the request's time, requestor, selection and target. An empty event
        // mask sends it to the client that created the requestor window.
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    }

    Png m_png;
    // Members are destroyed in reverse order, so m_pump stops before m_connection closes.
    X11::PrivateConnection m_connection;
    QTimer m_pump;
};

}

void TestX11Clipboard::ownerHoldingBackATarget_data()
{
    QTest::addColumn<ScriptedOwner::Png>("png");
    QTest::addColumn<ClipboardRead::Outcome>("outcome");
    QTest::addColumn<QList<ClipboardItem>>("items");

    // A refusal is an answer: the rest can be put back as it was.
    QTest::newRow("refuses the PNG") << ScriptedOwner::Png::refused << ClipboardRead::Outcome::read
                                     << QList<ClipboardItem> { ClipboardItem { { u"text/plain"_s, "words" } } };
    // When one target gets no answer, the whole read is incomplete and no items are returned, not
    // even the text.
    QTest::newRow("never answers for the PNG") << ScriptedOwner::Png::unanswered << ClipboardRead::Outcome::incomplete
                                               << QList<ClipboardItem>();
    QTest::newRow("stops in the middle of the PNG")
        << ScriptedOwner::Png::stalledMidTransfer << ClipboardRead::Outcome::incomplete << QList<ClipboardItem>();
}

void TestX11Clipboard::ownerHoldingBackATarget()
{
    QFETCH(ScriptedOwner::Png, png);
    QFETCH(ClipboardRead::Outcome, outcome);
    QFETCH(QList<ClipboardItem>, items);

    X11Clipboard clipboard;
    ScriptedOwner owner(png);
    // Waits until Qt has seen the scripted owner take CLIPBOARD.
    QTRY_VERIFY(!clipboard.ownsContents());

    QElapsedTimer elapsed;
    elapsed.start();
    const ClipboardRead read = QCoro::waitFor(clipboard.items());
    qInfo("read in %lld ms", elapsed.elapsed());

    QCOMPARE(read.outcome, outcome);
    QCOMPARE(read.items, items);
}

// The silent owner's connection is never read, so requests to it get no reply. Both reads must
// give up with nothing known while the event loop keeps running, as shown by a 50 ms timer firing
// before either read answers.
void TestX11Clipboard::silentOwnerIsGivenUpWhileTheLoopRuns()
{
    X11Clipboard clipboard;
    // An owner that never answers: a connection whose events nobody reads.
    X11::PrivateConnection silent;
    QVERIFY(silent.isValid());
    const xcb_window_t window = silent.createWindow(0);
    xcb_set_selection_owner(silent.get(), window, X11::atom(silent.get(), "CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(silent.get());
    QTRY_VERIFY(!clipboard.ownsContents());

    // A timer due long before the reads give up fires while they wait.
    bool timerFired = false;
    QTimer::singleShot(50, [&] { timerFired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    // Both reads are created before either is awaited, so they wait on the silent owner at the
    // same time.
    auto itemsRead = answerAndFlag(clipboard.items(), timerFired);
    auto textRead = answerAndFlag(clipboard.string(), timerFired);
    const auto [items, timerBeforeItems] = QCoro::waitFor(itemsRead);
    const auto [text, timerBeforeText] = QCoro::waitFor(textRead);
    qInfo("gave up after %lld ms", elapsed.elapsed());

    // What it holds is unknown, not nothing.
    QCOMPARE(items.outcome, ClipboardRead::Outcome::incomplete);
    QCOMPARE(text, std::nullopt);
    QVERIFY(timerBeforeItems);
    QVERIFY(timerBeforeText);
}

void TestX11Clipboard::readStopsAtItsBound_data()
{
    // parts is plain for a single property, a count of INCR parts, or endless; whole is the
    // expected size, or -1 when the read must fail. 16 parts of 64 KiB make exactly 1,048,576
    // bytes and pass, while 17 parts make 1,114,112 bytes and fail.
    QTest::addColumn<QString>("parts");
    QTest::addColumn<int>("partBytes");
    QTest::addColumn<qsizetype>("whole");

    // Read with a bound of 1 MiB.
    const int kibibyte = 1024;
    QTest::newRow("one property within the bound") << u"plain"_s << 64 * kibibyte << qsizetype(64 * kibibyte);
    QTest::newRow("one property past the bound") << u"plain"_s << 1024 * kibibyte + 1 << qsizetype(-1);
    QTest::newRow("parts within the bound") << u"16"_s << 64 * kibibyte << qsizetype(1024 * kibibyte);
    QTest::newRow("parts past the bound") << u"17"_s << 64 * kibibyte << qsizetype(-1);
    QTest::newRow("parts without end") << u"endless"_s << 64 * kibibyte << qsizetype(-1);
}

// An owner that sends more than a read takes is given up like one that does
// not answer in time, long before the deadline.
void TestX11Clipboard::readStopsAtItsBound()
{
    QFETCH(QString, parts);
    QFETCH(int, partBytes);
    QFETCH(qsizetype, whole);

    BackgroundProcess owner(new QProcess);
    // INCR_CLIPBOARD_OWNER is a macro naming the helper program, which is given the target, the
    // part size and the parts. It prints owned once it holds CLIPBOARD.
    owner->start(QStringLiteral(INCR_CLIPBOARD_OWNER), { u"image/png"_s, QString::number(partBytes), parts });
    QVERIFY(owner->waitForReadyRead(10000));
    QCOMPARE(owner->readLine().trimmed(), QByteArray("owned"));

    // Reads through SelectionReader directly with a 20 s deadline and a 1 MiB bound, without
    // X11Clipboard.
    X11::SelectionReader reader;
    QVERIFY(reader.isValid());
    xcb_connection_t *c = reader.connection();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::optional<QByteArray> read = reader.convert(X11::atom(c, "CLIPBOARD"), X11::atom(c, "image/png"), deadline, 1024 * 1024);

    // A read over the bound returns nothing and counts as unanswered, the same as an owner that
    // never replies.
    if (whole < 0) {
        QCOMPARE(read, std::nullopt);
        QVERIFY(!reader.lastConversionAnswered());
        return;
    }
    QVERIFY(read);
    QVERIFY(reader.lastConversionAnswered());
    QCOMPARE(read->size(), whole);
    // The expected content repeats a to z, so byte i must be 'a' + i % 26; for example byte 27 is
    // b.
    for (qsizetype i = 0; i < read->size(); ++i) {
        if (read->at(i) != char('a' + i % 26)) {
            QFAIL(qPrintable(u"byte %1 differs"_s.arg(i)));
        }
    }
}

int main(int argc, char *argv[])
{
    // Forcing the xcb platform before QApplication exists makes Qt's clipboard and windows use
    // X11.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11clipboard.moc"
