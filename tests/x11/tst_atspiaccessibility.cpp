#include "AtspiAccessibility.h"
#include "AtspiFocus.h"
#include "DrivenPrograms.h"
#include "MainThreadWithoutGlib.h"
#include "WorkerThread.h"
#include "X11Support.h"
#include "X11TestSupport.h"
#include "X11Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSemaphore>
#include <QTimer>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Generous: the first walk also starts the library and its bus connection.
constexpr auto readTimeout = 2s;

QProcessEnvironment withAccessibility(bool on)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (on) {
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    } else {
        // Pointing Qt at a bus that is not there keeps its widgets unexposed.
        environment.insert(u"AT_SPI_BUS_ADDRESS"_s, u"unix:path=/nonexistent/at-spi"_s);
    }
    return environment;
}

std::optional<bool> accessibilityEnabled()
{
    const ToolResult result = runTool(u"dbus-send"_s,
        { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Get"_s,
            u"string:org.a11y.Status"_s, u"string:IsEnabled"_s });
    if (result.exitCode != 0) {
        return std::nullopt;
    }
    return result.output.contains("boolean true");
}

// What a read gave, or nothing when it has not ended in time.
using Outcome = std::optional<std::optional<QString>>;

Outcome ended(const std::optional<QString> &text)
{
    return Outcome(std::in_place, text);
}

// The outcome of a read, or nothing when it has not ended within `limit`:
// a read that hangs fails the test instead of holding it up.
Outcome readWithin(AtspiAccessibility &accessibility, std::chrono::milliseconds timeout, std::chrono::milliseconds limit = 10s)
{
    auto outcome = std::make_shared<Outcome>();
    QCoro::connect(
        accessibility.focusedSelectedText(timeout), qApp, [outcome](std::optional<QString> text) { *outcome = std::move(text); });
    if (!QTest::qWaitFor([&] { return outcome->has_value(); }, int(limit.count()))) {
        return std::nullopt;
    }
    return *outcome;
}

// Reads again until a read gives `expected` (the first also waits for the
// library to learn of the program) or 20 s have passed; the last outcome.
Outcome readUntil(AtspiAccessibility &accessibility, const std::optional<QString> &expected)
{
    QElapsedTimer waited;
    waited.start();
    Outcome outcome;
    do {
        outcome = readWithin(accessibility, readTimeout);
    } while (outcome && *outcome != expected && waited.elapsed() < 20000);
    return outcome;
}

// Holds one of the shared worker threads inside a call until it goes, as a
// library call that does not come back would.
class HeldWorker
{
public:
    explicit HeldWorker(const QString &name) : m_worker(WorkerThread::shared(name))
    {
        m_worker.run([release = m_release] { release->acquire(); });
    }
    ~HeldWorker() { letGo(); }

    void letGo()
    {
        if (!m_letGo) {
            m_release->release();
            m_letGo = true;
        }
    }
    WorkerThread &worker() const { return m_worker; }

private:
    WorkerThread &m_worker;
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    bool m_letGo = false;
};

}

class TestAtspiAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectedTextOfTheFocusedField_data();
    void selectedTextOfTheFocusedField();
    void primarySelectionOnlyFromTheFrontProgram_data();
    void primarySelectionOnlyFromTheFrontProgram();
    void selectionIsReadWithinItsDeadline_data();
    void selectionIsReadWithinItsDeadline();
    void silentOwnerIsGivenUpAtTheDeadline();
    void ownWindowIsReadWithoutWaitingOnItself();
    void gtkFieldIsReadReadAfterRead();
    void stuckAccessibilityThreadIsGoneRound();
    void focusedSelectionWaitsBehindAReadUnderWay();
    void trustNeedsXTestAndAskingTurnsAccessibilityOn();

private:
    bool waitUntilFront(TextWindow &window);

    X11Workspace m_workspace;
};

bool TestAtspiAccessibility::waitUntilFront(TextWindow &window)
{
    return window.isReady()
        && QTest::qWaitFor(
            [&] {
                const std::optional<RunningApplication> front = m_workspace.activeApplication();
                return front && front->processId == window.processId() && window.state().value(u"focused"_s).toBool();
            },
            10000);
}

void TestAtspiAccessibility::selectedTextOfTheFocusedField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("selected");
    QTest::newRow("a word") << u"alpha beta gamma"_s << 6 << 4 << u"beta"_s;
    QTest::newRow("surrounding spaces kept") << u"one   two  three"_s << 3 << 8 << u"   two  "_s;
    QTest::newRow("non-ASCII") << u"Grüße – “quoted” done"_s << 0 << 16 << u"Grüße – “quoted”"_s;
    QTest::newRow("emoji") << u"fire 🔥 here"_s << 5 << 2 << u"🔥"_s;
    QTest::newRow("nothing selected") << u"alpha"_s << 2 << 0 << QString();
}

void TestAtspiAccessibility::selectedTextOfTheFocusedField()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, selected);

    AtspiAccessibility accessibility;
    TextWindow window(u"accessible"_s, text, {}, withAccessibility(true));
    QVERIFY(waitUntilFront(window));
    QCOMPARE(window.command("select " + QByteArray::number(start) + ' ' + QByteArray::number(length)), QByteArray("ok"));

    QTRY_COMPARE_WITH_TIMEOUT(QCoro::waitFor(accessibility.focusedSelectedText(readTimeout)), std::optional(selected), 20000);
    // Not through PRIMARY: a program's own selectAll or setSelection does
    // not offer it.
    QVERIFY(selectionTarget(u"UTF8_STRING"_s, u"primary"_s) != std::optional(selected.toUtf8()));
}

void TestAtspiAccessibility::primarySelectionOnlyFromTheFrontProgram_data()
{
    QTest::addColumn<bool>("frontOwnsPrimary");
    QTest::newRow("the front program's selection") << true;
    QTest::newRow("another program's old selection") << false;
}

void TestAtspiAccessibility::primarySelectionOnlyFromTheFrontProgram()
{
    QFETCH(bool, frontOwnsPrimary);
    AtspiAccessibility accessibility;

    BackgroundProcess other(new QProcess);
    other->start(u"xclip"_s, { u"-quiet"_s, u"-i"_s, u"-selection"_s, u"primary"_s });
    QVERIFY(other->waitForStarted(10000));
    other->write("stale selection");
    other->closeWriteChannel();
    QTRY_COMPARE(selectionTarget(u"UTF8_STRING"_s, u"primary"_s), std::optional(QByteArray("stale selection")));

    TextWindow window(u"inaccessible"_s, u"alpha beta"_s, {}, withAccessibility(false));
    QVERIFY(waitUntilFront(window));
    QCOMPARE(window.command("select 6 4"), QByteArray("ok"));
    if (frontOwnsPrimary) {
        QCOMPARE(window.command("primary"), QByteArray("ok"));
        QTRY_COMPARE(selectionTarget(u"UTF8_STRING"_s, u"primary"_s), std::optional(QByteArray("beta")));
        QCOMPARE(QCoro::waitFor(accessibility.focusedSelectedText(readTimeout)), std::optional(u"beta"_s));
    } else {
        QCOMPARE(QCoro::waitFor(accessibility.focusedSelectedText(readTimeout)), std::optional<QString>());
    }
}

void TestAtspiAccessibility::selectionIsReadWithinItsDeadline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("short") << u"Grüße ✓"_s.toUtf8();
    // Beyond what one request carries, the owner hands it over in parts.
    QTest::newRow("4 MB in parts") << QByteArray(4 * 1024 * 1024, 'x') + "end";
}

void TestAtspiAccessibility::selectionIsReadWithinItsDeadline()
{
    QFETCH(QByteArray, bytes);

    BackgroundProcess owner(new QProcess);
    owner->start(u"xclip"_s, { u"-quiet"_s, u"-i"_s, u"-selection"_s, u"primary"_s });
    QVERIFY(owner->waitForStarted(10000));
    owner->write(bytes);
    owner->closeWriteChannel();
    QTRY_VERIFY(!selectionTargets(u"primary"_s).isEmpty());

    const std::optional<QByteArray> read = X11::convertSelection(XCB_ATOM_PRIMARY, "UTF8_STRING", std::chrono::steady_clock::now() + 10s);
    QCOMPARE(read, std::optional(bytes));
}

void TestAtspiAccessibility::silentOwnerIsGivenUpAtTheDeadline()
{
    // An owner that never answers: a connection whose events nobody reads.
    X11::PrivateConnection silent;
    QVERIFY(silent.isValid());
    const xcb_window_t window = silent.createWindow(0);
    xcb_set_selection_owner(silent.get(), window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(silent.get());
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(silent.get(), xcb_get_selection_owner(silent.get(), XCB_ATOM_PRIMARY), nullptr), &std::free);
    QVERIFY(owner && owner->owner == window);

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(X11::convertSelection(XCB_ATOM_PRIMARY, "UTF8_STRING", std::chrono::steady_clock::now() + 300ms), std::nullopt);
    qInfo("gave up after %lld ms", elapsed.elapsed());
}

void TestAtspiAccessibility::ownWindowIsReadWithoutWaitingOnItself()
{
    AtspiAccessibility accessibility;
    QLineEdit field(u"our own text"_s);
    field.show();
    field.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_workspace.activeApplication() && m_workspace.activeApplication()->processId == QCoreApplication::applicationPid(), 10000);
    field.setSelection(4, 3);
    // Qt claims PRIMARY with the time of the last event it saw, which can be
    // older than the previous owner's claim (the server then refuses it while
    // Qt believes it owns the selection): a title change brings a fresh server
    // time before the claim is made afresh, and the server says who owns it.
    xcb_connection_t *connection = X11::connection();
    const auto ownedByUs = [&] {
        X11::Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE && X11::sameClient(connection, owner->owner, xcb_window_t(field.winId()));
    };
    int attempt = 0;
    QTRY_VERIFY_WITH_TIMEOUT((field.setWindowTitle(QString::number(++attempt)), QGuiApplication::clipboard()->clear(QClipboard::Selection),
                                 QGuiApplication::clipboard()->setText(field.selectedText(), QClipboard::Selection), ownedByUs()),
        5000);

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(QCoro::waitFor(accessibility.focusedSelectedText(readTimeout)), std::optional(u"own"_s));
    qInfo("own window read in %lld ms", elapsed.elapsed());
}

void TestAtspiAccessibility::gtkFieldIsReadReadAfterRead()
{
    AtspiAccessibility accessibility;
    // PRIMARY, which GTK offers too, is out of reach: every answer comes
    // through the accessibility bus.
    const HeldWorker primary(u"Primary selection"_s);

    BackgroundProcess field(new QProcess);
    field->start(u"/usr/bin/python3"_s, { QStringLiteral(GTK_FIELD_SCRIPT), u"gtk"_s, u"alpha beta gamma"_s, u"6"_s, u"4"_s });
    QVERIFY(DrivenPrograms::waitForLine(field.get(), "ready", 20000));
    QCOMPARE(readUntil(accessibility, u"beta"_s), ended(u"beta"_s));
    // GTK offers a connection of its own; the library opens it after the
    // first read and asks for GTK's objects over it.
    for (int read = 2; read <= 5; ++read) {
        QCOMPARE(readWithin(accessibility, readTimeout), ended(u"beta"_s));
    }

    // A program that does not answer is given up at the deadline, and does
    // not keep the thread from the next read.
    QCOMPARE(::kill(pid_t(field->processId()), SIGSTOP), 0);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(readWithin(accessibility, 400ms), ended(std::nullopt));
    qInfo("a stopped program given up after %lld ms", elapsed.elapsed());
    // Its last call ends at the deadline too, give or take a slow thread
    // switch; an unbounded one would wait for D-Bus's 25 s.
    QTRY_VERIFY2_WITH_TIMEOUT(!WorkerThread::shared(u"Accessibility"_s).isBusy(), "a call of the read goes on past its deadline", 1000);
    QCOMPARE(::kill(pid_t(field->processId()), SIGCONT), 0);
    QCOMPARE(readWithin(accessibility, readTimeout), ended(u"beta"_s));
}

void TestAtspiAccessibility::stuckAccessibilityThreadIsGoneRound()
{
    AtspiAccessibility accessibility;
    TextWindow window(u"accessible"_s, u"alpha beta"_s, {}, withAccessibility(true));
    QVERIFY(waitUntilFront(window));
    // PRIMARY says "beta", the field's selection (what the bus reports) "alpha".
    QCOMPARE(window.command("select 6 4"), QByteArray("ok"));
    QCOMPARE(window.command("primary"), QByteArray("ok"));
    QTRY_COMPARE(selectionTarget(u"UTF8_STRING"_s, u"primary"_s), std::optional(QByteArray("beta")));
    QCOMPARE(window.command("select 0 5"), QByteArray("ok"));
    QCOMPARE(readUntil(accessibility, u"alpha"_s), ended(u"alpha"_s));

    HeldWorker held(u"Accessibility"_s);
    QVERIFY(held.worker().isBusy());
    for (int read = 1; read <= 2; ++read) {
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(readWithin(accessibility, 400ms), ended(u"beta"_s));
        qInfo("read %d with the accessibility thread stuck: %lld ms", read, elapsed.elapsed());
    }

    // Once the thread is free again, the bus is read again.
    held.letGo();
    QTRY_VERIFY(!held.worker().isBusy());
    QCOMPARE(readWithin(accessibility, readTimeout), ended(u"alpha"_s));
}

void TestAtspiAccessibility::focusedSelectionWaitsBehindAReadUnderWay()
{
    BackgroundProcess field(new QProcess);
    field->start(u"/usr/bin/python3"_s, { QStringLiteral(GTK_FIELD_SCRIPT), u"gtk"_s, u"alpha beta gamma"_s, u"6"_s, u"4"_s });
    QVERIFY(DrivenPrograms::waitForLine(field.get(), "ready", 20000));
    const qint64 own = QCoreApplication::applicationPid();
    const auto read = [own](std::chrono::milliseconds timeout) { return QCoro::waitFor(AtspiFocus::selectedText(own, timeout)); };
    // The first reads also wait for the library to learn of the program.
    QTRY_COMPARE_WITH_TIMEOUT(read(readTimeout), std::optional(u"beta"_s), 20000);

    // A capture starts as the workspace asks which application is active:
    // the read waits its turn instead of giving up.
    {
        HeldWorker held(u"Accessibility"_s);
        QTimer::singleShot(150ms, qApp, [&held] { held.letGo(); });
        QCOMPARE(read(readTimeout), std::optional(u"beta"_s));
    }
    // Behind a call that outlasts its deadline it still ends, with nothing.
    HeldWorker stuck(u"Accessibility"_s);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(read(300ms), std::nullopt);
    QVERIFY2(elapsed.elapsed() < 5000, "a read behind a stuck one waits past its deadline");
    stuck.letGo();
}

void TestAtspiAccessibility::trustNeedsXTestAndAskingTurnsAccessibilityOn()
{
    AtspiAccessibility accessibility;
    QVERIFY(accessibility.isProcessTrusted());

    QCOMPARE(
        runTool(u"dbus-send"_s,
            { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                u"string:org.a11y.Status"_s, u"string:IsEnabled"_s, u"variant:boolean:false"_s })
            .exitCode,
        0);
    QCOMPARE(accessibilityEnabled(), std::optional(false));
    accessibility.requestTrust();
    QTRY_COMPARE(accessibilityEnabled(), std::optional(true));
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QApplication app(argc, argv);
    withoutGlib.reset();
    TestAtspiAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_atspiaccessibility.moc"
