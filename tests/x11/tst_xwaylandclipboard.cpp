/*
 * Tests XwaylandClipboard both as the owner of X selections and as a reader of other owners,
 * checking each side with outside X clients. Those clients are xclip processes acting as other
 * owners, and raw xcb clients on private connections: a reader that never finishes a transfer and
 * an owner that never answers. A noise PNG of more than 4 MiB, made once in initTestCase, forces
 * transfers in parts. Each case builds its own XwaylandClipboard with connectLimit, checks
 * isAvailable() and drives its coroutines to completion with QCoro::waitFor, which keeps the event
 * loop running.
 */
#include "NoisePng.h"
#include "X11Support.h"
#include "X11TestSupport.h"
#include "XwaylandClipboard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Starts xclip to own the given selection under the given target, feeding it the bytes on stdin;
// returns nullptr if xclip has not started within ten seconds.
BackgroundProcess startXclip(const QString &selection, const QString &target, const QByteArray &bytes)
{
    BackgroundProcess process(new QProcess);
    process->start(u"xclip"_s, { u"-quiet"_s, u"-i"_s, u"-selection"_s, selection, u"-t"_s, target });
    if (!process->waitForStarted(10000)) {
        return nullptr;
    }
    process->write(bytes);
    // Closing the write channel gives xclip end of input, after which it takes ownership of the
    // selection.
    process->closeWriteChannel();
    // Blocks until all bytes are handed to xclip, or until a ten-second wait for progress fails.
    while (process->bytesToWrite() > 0 && process->waitForBytesWritten(10000)) { }
    return process;
}

// Another X client on a connection of its own that asks for one target of
// CLIPBOARD and then never reads what it is sent.
class StalledReader
{
public:
    // Asks for the target into the STALLED property of its own window. Nothing ever reads and
    // deletes that property, and in a transfer in parts the owner sends the next part only after
    // the reader deletes it.
    explicit StalledReader(const char *target)
    {
        xcb_connection_t *c = m_connection.get();
        m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_convert_selection(c, m_window, X11::atom(c, "CLIPBOARD"), X11::atom(c, target), X11::atom(c, "STALLED"), XCB_CURRENT_TIME);
        xcb_flush(c);
    }

    // The type the owner marked its answer with; XCB_ATOM_NONE before it
    // answered.
    xcb_atom_t answerType() const
    {
        xcb_connection_t *c = m_connection.get();
        const X11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, m_window, X11::atom(c, "STALLED"), XCB_ATOM_ANY, 0, 1), nullptr));
        // The property is read with delete set to 0, so looking at the answer does not let a
        // transfer in parts advance; a failed request also yields None.
        return reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *connection() const { return m_connection.get(); }

private:
    X11::PrivateConnection m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

// Another owner of CLIPBOARD that never answers a request.
class SilentOwner
{
public:
    SilentOwner()
    {
        xcb_connection_t *c = m_connection.get();
        // Takes CLIPBOARD away from the clipboard under test with a fresh window; this
        // connection's events are never read, so selection requests sent to it go unanswered.
        xcb_set_selection_owner(c, m_connection.createWindow(0), X11::atom(c, "CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(c);
    }

private:
    X11::PrivateConnection m_connection;
};

}

class TestXwaylandClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void servesEveryFormatByteForByte_data();
    void servesEveryFormatByteForByte();
    void readsAnotherOwnersContents_data();
    void readsAnotherOwnersContents();
    void aStalledReaderHoldsUpNoOtherReader();
    void aSilentOwnerIsGivenUpInTime();
    void changesAreCountedOnce();
    void clearingLeavesNoOwner();
    void primarySelectionChangesAreAnnounced();

private:
    QByteArray m_png;
};

void TestXwaylandClipboard::initTestCase()
{
    m_png = noisePng();
    // Over 4 MiB, so an owner serves the image in parts, as the INCR check in
    // aStalledReaderHoldsUpNoOtherReader expects.
    QVERIFY(m_png.size() > 4 * 1024 * 1024);
}

void TestXwaylandClipboard::servesEveryFormatByteForByte_data()
{
    QTest::addColumn<ClipboardItem>("item");
    // What a reader asking for each target gets.
    QTest::addColumn<ClipboardItem>("expected");

    const QByteArray text = u"Grüße, “quoted” ✓ 🔥\nsecond line"_s.toUtf8();
    // One text/plain entry must be served under four X names with identical UTF-8 bytes.
    QTest::newRow("text under every X name") << ClipboardItem { { u"text/plain"_s, text } }
                                             << ClipboardItem { { u"UTF8_STRING"_s, text }, { u"text/plain;charset=utf-8"_s, text },
                                                    { u"text/plain"_s, text }, { u"TEXT"_s, text } };
    // Wayland programs get STRING as text/plain, which they read as UTF-8.
    QTest::newRow("STRING as UTF-8") << ClipboardItem { { u"text/plain;charset=utf-8"_s, u"the user’s café"_s.toUtf8() } }
                                     << ClipboardItem { { u"STRING"_s, u"the user’s café"_s.toUtf8() },
                                            { u"UTF8_STRING"_s, u"the user’s café"_s.toUtf8() } };
    // text/html must keep its own bytes while the X text names carry the text/plain ones.
    QTest::newRow("HTML beside text keeps its own bytes")
        << ClipboardItem { { u"text/plain"_s, "bold" }, { u"text/html"_s, "<b>bold</b> &amp; <i>ünïcode</i>" } }
        << ClipboardItem { { u"text/html"_s, "<b>bold</b> &amp; <i>ünïcode</i>" }, { u"UTF8_STRING"_s, "bold" } };
    QTest::newRow("a PNG of several MB, in parts")
        << ClipboardItem { { u"image/png"_s, QByteArray() } } << ClipboardItem { { u"image/png"_s, QByteArray() } };
}

void TestXwaylandClipboard::servesEveryFormatByteForByte()
{
    QFETCH(ClipboardItem, item);
    QFETCH(ClipboardItem, expected);
    // The image is made once for the whole test.
    for (auto *map : { &item, &expected }) {
        if (map->contains(u"image/png"_s)) {
            map->insert(u"image/png"_s, m_png);
        }
    }

    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    QCoro::waitFor(clipboard.writeItems({ item }));
    QVERIFY(clipboard.ownsContents());

    const QStringList targets = selectionTargets();
    // ICCCM requires every owner to answer TARGETS and TIMESTAMP, beside the types it holds.
    for (const QString &target : { u"TARGETS"_s, u"TIMESTAMP"_s }) {
        QVERIFY2(targets.contains(target), qPrintable(target));
    }
    for (auto it = item.cbegin(); it != item.cend(); ++it) {
        QVERIFY2(targets.contains(it.key()), qPrintable(it.key()));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(targets.contains(it.key()), qPrintable(it.key()));
        // Each expected target, fetched by an outside reader, must match byte for byte; the PNG
        // row thus checks a multi-megabyte transfer.
        QCOMPARE(selectionTarget(it.key()), std::optional(it.value()));
    }
    // What we read back is what we wrote, not what the X names add.
    const ClipboardRead read = QCoro::waitFor(clipboard.items());
    QCOMPARE(read.outcome, ClipboardRead::Outcome::read);
    // Exactly one item equal to what was written, so alias targets such as TEXT or UTF8_STRING
    // must not come back as extra types.
    QCOMPARE(read.items, QList<ClipboardItem> { item });
}

void TestXwaylandClipboard::readsAnotherOwnersContents_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");

    QTest::newRow("UTF-8 text") << u"UTF8_STRING"_s << u"naïve ✓"_s.toUtf8() << u"text/plain"_s;
    QTest::newRow("a PNG of several MB, in parts") << u"image/png"_s << QByteArray() << u"image/png"_s;
}

void TestXwaylandClipboard::readsAnotherOwnersContents()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    // An empty bytes column marks the PNG row.
    if (bytes.isEmpty()) {
        bytes = m_png;
    }

    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    BackgroundProcess xclip = startXclip(u"clipboard"_s, target, bytes);
    QVERIFY(xclip);
    QTRY_VERIFY_WITH_TIMEOUT(selectionTargets().contains(target), 10000);
    // xclip now owns CLIPBOARD, so the read below goes to another owner.
    QVERIFY(!clipboard.ownsContents());

    const ClipboardRead read = QCoro::waitFor(clipboard.items());
    QCOMPARE(read.outcome, ClipboardRead::Outcome::read);
    QCOMPARE(read.items.size(), 1);
    // Read items are keyed by MIME type, so bytes offered under UTF8_STRING are found under
    // text/plain.
    QCOMPARE(read.items.first().value(type), bytes);
    if (type == u"text/plain"_s) {
        QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional(QString::fromUtf8(bytes)));
    }
}

void TestXwaylandClipboard::aStalledReaderHoldsUpNoOtherReader()
{
    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    QCoro::waitFor(clipboard.writeItems({ ClipboardItem { { u"image/png"_s, m_png }, { u"text/plain"_s, "small" } } }));

    // Announced in parts, and never taken.
    StalledReader stalled("image/png");
    // Polls until the clipboard has answered with the INCR type, meaning it started a transfer in
    // parts that the stalled reader never takes.
    QTRY_COMPARE(stalled.answerType(), X11::atom(stalled.connection(), "INCR"));

    // With that transfer stuck, other readers still get both the small text and the whole image.
    QCOMPARE(selectionTarget(u"UTF8_STRING"_s), std::optional(QByteArray("small")));
    QCOMPARE(selectionTarget(u"image/png"_s), std::optional(m_png));
}

void TestXwaylandClipboard::aSilentOwnerIsGivenUpInTime()
{
    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    SilentOwner owner;
    // Waits until the clipboard notices that another client took the selection.
    QTRY_VERIFY(!clipboard.ownsContents());

    // The loop keeps turning while the read waits.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer waited;
    waited.start();
    // incomplete, not nothing: there is an owner, but no answer came before the clipboard gave up.
    QCOMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::incomplete);
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional<QString>());
    // At 50 ms per tick, more than 10 ticks means the timer kept firing for over half a second
    // while the reads waited.
    QVERIFY(ticks > 10);
    // A generous bound: the reads gave up instead of hanging.
    QVERIFY(waited.elapsed() < 30000);
}

void TestXwaylandClipboard::changesAreCountedOnce()
{
    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());

    qint64 before = clipboard.changeCount();
    // The transient string is offered with the x-kde-passwordManagerHint target set to secret, and
    // counts as exactly one change.
    QCoro::waitFor(clipboard.setTransientString(u"ours"_s));
    QCOMPARE(clipboard.changeCount(), before + 1);
    QCOMPARE(selectionTarget(u"x-kde-passwordManagerHint"_s), std::optional(QByteArray("secret")));
    // The server's notice of our own change comes later and is not a second
    // change, or a copy watched for would be seen where there was none.
    QTest::qWait(300);
    QCOMPARE(clipboard.changeCount(), before + 1);

    before = clipboard.changeCount();
    BackgroundProcess xclip = startXclip(u"clipboard"_s, u"UTF8_STRING"_s, "theirs");
    QVERIFY(xclip);
    QTRY_VERIFY(!clipboard.ownsContents());
    // Losing ownership to xclip raises the count only once the server's notice arrives, hence the
    // polling.
    QTRY_VERIFY(clipboard.changeCount() > before);
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional(u"theirs"_s));

    // Taking it back after another program held it.
    before = clipboard.changeCount();
    QCoro::waitFor(clipboard.writeItems({ ClipboardItem { { u"text/plain"_s, "ours again" } } }));
    QVERIFY(clipboard.ownsContents());
    // Taking ownership back is already counted by the time writeItems() finishes.
    QCOMPARE(clipboard.changeCount(), before + 1);
    QCOMPARE(selectionTarget(u"UTF8_STRING"_s), std::optional(QByteArray("ours again")));
    // The test expects xclip to exit once it has lost the selection.
    QTRY_COMPARE(xclip->state(), QProcess::NotRunning);
}

void TestXwaylandClipboard::clearingLeavesNoOwner()
{
    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    BackgroundProcess xclip = startXclip(u"clipboard"_s, u"UTF8_STRING"_s, "theirs");
    QVERIFY(xclip);
    QTRY_VERIFY(selectionTargets().contains(u"UTF8_STRING"_s));

    // Clearing works even while another program owns CLIPBOARD: afterwards no one answers TARGETS.
    QCoro::waitFor(clipboard.clearContents());
    QVERIFY(!clipboard.ownsContents());
    QVERIFY(selectionTargets().isEmpty());
    // nothing, unlike the incomplete seen when an owner exists but stays silent.
    QCOMPARE(QCoro::waitFor(clipboard.items()).outcome, ClipboardRead::Outcome::nothing);
    QTRY_COMPARE(xclip->state(), QProcess::NotRunning);
}

void TestXwaylandClipboard::primarySelectionChangesAreAnnounced()
{
    XwaylandClipboard clipboard(XwaylandClipboard::connectLimit);
    QVERIFY(clipboard.isAvailable());
    // Starts from an empty clipboard, which the last check relies on.
    QCoro::waitFor(clipboard.clearContents());
    // The spy is attached before xclip starts, so the announcement cannot be missed.
    QSignalSpy changes(&clipboard, &XwaylandClipboard::primarySelectionChanged);

    BackgroundProcess xclip = startXclip(u"primary"_s, u"UTF8_STRING"_s, "selected elsewhere");
    QVERIFY(xclip);
    QTRY_VERIFY(!changes.isEmpty());
    // primaryString() takes a time limit, here two seconds.
    QCOMPARE(QCoro::waitFor(clipboard.primaryString(2s)), std::optional(u"selected elsewhere"_s));
    // The clipboard itself is another selection.
    QCOMPARE(QCoro::waitFor(clipboard.string()), std::optional<QString>());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestXwaylandClipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xwaylandclipboard.moc"
