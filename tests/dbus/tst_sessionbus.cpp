/*
 * Exercises the D-Bus session service end to end: this process owns the name through m_service,
 * while dbus_peer child processes act as second instances, command-line clients and raw senders.
 * runPeer drives a peer to its end by polling with QTest::qWait, so this process keeps handling
 * bus traffic while the peer waits on it. startHolder and endHolder instead keep a peer alive and
 * talk to it line by line over its standard input and output. init claims the name again before
 * every test, so tests that release it need not restore it. The last tests call the argument
 * parsers and the size check directly, with no bus traffic.
 */
#include "DBusSessionBusService.h"
#include "ServiceCommand.h"
#include "TriggerCommand.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Result of a finished peer; exitCode stays -1 when the peer did not exit normally, for example
// when it crashed or was killed.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Points the session bus address at a path inside a fresh temporary directory that nothing here
// creates, so the peer finds no bus at all rather than a bus with no owner.
QProcessEnvironment withoutBus(const QTemporaryDir &dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
    return environment;
}

// Runs dbus_peer to its end while this process goes on serving the bus.
std::optional<Outcome> runPeer(const QStringList &arguments, const QByteArray &input = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess peer;
    peer.setProcessEnvironment(environment);
    peer.start(QStringLiteral(DBUS_PEER), arguments);
    if (!peer.waitForStarted()) {
        return std::nullopt;
    }
    // The input is written and the write channel closed at once, so the peer sees end of file
    // right after these bytes; an empty input gives immediate end of file.
    peer.write(input);
    peer.closeWriteChannel();
    // Polling with qWait instead of waitForFinished keeps this thread's event loop running, which
    // the peer needs because m_service answers its calls in this very process; a blocking wait
    // would stall both sides until the deadline.
    const QDeadlineTimer deadline(30s);
    while (peer.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    // A peer still running after 30 s is killed and reported as no outcome, so the caller's
    // QVERIFY fails instead of hanging.
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished();
        return std::nullopt;
    }
    return Outcome { peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1, peer.readAllStandardOutput(),
        peer.readAllStandardError() };
}

// The next line a running peer prints, "timeout" when none comes.
QByteArray nextLine(QProcess &peer)
{
    // Stops at a full buffered line, at the peer's exit, or after 30 s; a line printed just before
    // exit is still returned because canReadLine is checked once more below.
    const QDeadlineTimer deadline(30s);
    while (!peer.canReadLine() && peer.state() == QProcess::Running && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    // The "timeout" sentinel never equals an expected answer, so the caller's QCOMPARE fails with
    // a readable value instead of blocking.
    return peer.canReadLine() ? peer.readLine().trimmed() : QByteArray("timeout");
}

// A second instance that holds on to what it claimed until its input ends.
void startHolder(QProcess &peer)
{
    // Once the holder reports "ready", tests write "go" to it and then read "won" or "lost".
    peer.start(QStringLiteral(DBUS_PEER), { u"hold"_s });
    QVERIFY(peer.waitForStarted());
    QCOMPARE(nextLine(peer), QByteArray("ready"));
}

void endHolder(QProcess &peer)
{
    // Waits up to 30 s for the holder to exit, so the name is free again before the caller claims
    // it.
    peer.closeWriteChannel();
    QVERIFY(peer.waitForFinished(30000));
    QCOMPARE(peer.exitCode(), 0);
}

// The longest text the entry takes: exactly its limit in UTF-8, with
// characters of one to four bytes.
QString largestText()
{
    // The apostrophe and the dash are three bytes each in UTF-8, ü and ß two, the emoji four, so
    // the piece covers every UTF-8 width; the whole piece is 44 bytes.
    const QString piece = u"Let’s leverage synergies — Grüße 🙂\n"_s;
    const qsizetype pieceBytes = piece.toUtf8().size();
    // Whole pieces first, then one-byte 'x' for the remainder, so the UTF-8 size is exactly
    // maxTextBytes: with the 44-byte piece and a limit of 100, two pieces give 88 bytes and 12 'x'
    // follow.
    const qsizetype pieces = SessionBusService::maxTextBytes / pieceBytes;
    return piece.repeated(pieces) + QString(SessionBusService::maxTextBytes - pieces * pieceBytes, u'x');
}

// The exact standard-error line the command prints when it refuses text over the limit;
// tooLongRequests compares it byte for byte.
const QByteArray tooLong("tralvento: the text is too long (Tralvento takes at most 1 MiB); nothing was handed over\n");

}

// Runs on the private session bus of scripts/test-session.sh; the other
// processes are dbus_peer.
class TestSessionBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void secondInstanceLoses();
    void requestsReachTheOwner_data();
    void requestsReachTheOwner();
    void peerIsAnsweredBeforeTheReceiverRuns();
    void triggerReachesTheOwner();
    void tooLongRequests_data();
    void tooLongRequests();
    void rawStrings_data();
    void rawStrings();
    void withoutInstance_data();
    void withoutInstance();
    void releaseLetsAnotherClaim();
    void raceHasOneWinner();
    void commandArguments_data();
    void commandArguments();
    void triggerArguments_data();
    void triggerArguments();
    void textLimit_data();
    void textLimit();

private:
    // The instance under test; it owns the name between tests, and its signals are what the spies
    // watch.
    DBusSessionBusService m_service;
};

void TestSessionBus::initTestCase()
{
    // Without the variable that script sets, the whole case is skipped rather than run against
    // whatever session bus the environment names.
    if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
        QSKIP("needs the private session bus of scripts/test-session.sh");
    }
}

void TestSessionBus::init()
{
    // What Qt says when libdbus is made to resume reading the bus from a
    // thread other than the connection's, which then never reads again.
    QTest::failOnWarning(QRegularExpression(u"QSocketNotifier"_s));
    // Tests that give the name away leave it to be taken back here.
    QVERIFY(m_service.claim());
}

void TestSessionBus::cleanupTestCase()
{
    m_service.release();
}

void TestSessionBus::secondInstanceLoses()
{
    QProcess other;
    startHolder(other);
    // Told to go while m_service owns the name, the holder must report that it lost.
    other.write("go\n");
    QCOMPARE(nextLine(other), QByteArray("lost"));
    endHolder(other);
    // Asking again changes nothing for the owner.
    QVERIFY(m_service.claim());
}

void TestSessionBus::requestsReachTheOwner_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");

    // Built once, then used both for the bytes fed in and for the text expected back.
    const QString largest = largestText();
    QTest::newRow("words joined") << QStringList { u"service"_s, u"Let's"_s, u"circle"_s, u"back"_s } << QByteArray()
                                  << u"Let's circle back"_s;
    // Words are joined with one space and not trimmed, so " a " and "b" arrive as " a  b", with
    // two spaces in the middle.
    QTest::newRow("spaces inside words kept") << QStringList { u"service"_s, u" a "_s, u"b"_s } << QByteArray() << u" a  b"_s;
    QTest::newRow("non-ASCII") << QStringList { u"service"_s, u"Grüße"_s, u"—"_s, u"日本語"_s, u"🙂"_s } << QByteArray()
                               << u"Grüße — 日本語 🙂"_s;
    // After "--", "--help" is text to hand over, not an option.
    QTest::newRow("option-like text after --") << QStringList { u"service"_s, u"--"_s, u"--help"_s } << QByteArray() << u"--help"_s;
    QTest::newRow("blank is handed over") << QStringList { u"service"_s, u" "_s } << QByteArray() << u" "_s;
    // With no words given, standard input is taken as it is, with no trimming and no line-ending
    // change.
    QTest::newRow("standard input as is") << QStringList { u"service"_s } << QByteArray("  first line\r\n\tsecond\n")
                                          << u"  first line\r\n\tsecond\n"_s;
    QTest::newRow("1 MiB from standard input") << QStringList { u"service"_s } << largest.toUtf8() << largest;
    // The four input bytes "a\0b\0" arrive as "ab": NUL characters are dropped.
    QTest::newRow("nul characters left out") << QStringList { u"service"_s } << QByteArray("a\0b\0", 4) << u"ab"_s;
    // The literal is split so that the hex escape \xff does not swallow the following "cd"; the
    // invalid byte arrives as U+FFFD.
    QTest::newRow("invalid input bytes replaced") << QStringList { u"service"_s }
                                                  << QByteArray("ab\xff"
                                                                "cd")
                                                  << u"ab\ufffdcd"_s;
}

void TestSessionBus::requestsReachTheOwner()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, text);

    QSignalSpy translations(&m_service, &SessionBusService::translateServiceRequested);
    QSignalSpy reopens(&m_service, &SessionBusService::reopenRequested);
    const std::optional<Outcome> outcome = runPeer(arguments, input);
    QVERIFY(outcome);
    QCOMPARE(outcome->err, QByteArray());
    QCOMPARE(outcome->out, QByteArray());
    QCOMPARE(outcome->exitCode, 0);
    // The signal can come after the peer has its reply and has exited, so the count is polled with
    // the event loop running.
    QTRY_COMPARE(translations.size(), 1);
    const QString received = translations.at(0).at(0).toString();
    // Sizes are compared first, then QVERIFY on equality, so that a failure on the largest row
    // does not print two texts of up to the full limit.
    QCOMPARE(received.size(), text.size());
    QVERIFY(received == text);

    // A reopen without a token arrives with an empty string as its argument.
    QVERIFY(runPeer({ u"reopen"_s }));
    QTRY_COMPARE(reopens.size(), 1);
    QCOMPARE(reopens.at(0).at(0).toString(), QString());
    // A start from a launcher hands its activation token on.
    QVERIFY(runPeer({ u"reopen"_s, u"kwin-42_TIME1234"_s }));
    QTRY_COMPARE(reopens.size(), 2);
    QCOMPARE(reopens.at(1).at(0).toString(), u"kwin-42_TIME1234"_s);
    // Neither reopen led to a translation.
    QCOMPARE(translations.size(), 1);
}

// The trigger carries no text: it asks for the shortcut's action, once per
// call, and never for a translation.
void TestSessionBus::triggerReachesTheOwner()
{
    QSignalSpy selections(&m_service, &SessionBusService::translateSelectionRequested);
    QSignalSpy translations(&m_service, &SessionBusService::translateServiceRequested);
    for (int call = 1; call <= 2; ++call) {
        const std::optional<Outcome> outcome = runPeer({ u"trigger"_s });
        QVERIFY(outcome);
        QCOMPARE(outcome->err, QByteArray());
        QCOMPARE(outcome->out, QByteArray());
        QCOMPARE(outcome->exitCode, 0);
        // After each call the count must equal the call number: exactly one emission per trigger.
        QTRY_COMPARE(selections.size(), call);
    }
    QCOMPARE(translations.size(), 0);
}

void TestSessionBus::peerIsAnsweredBeforeTheReceiverRuns()
{
    // A receiver busier than any caller waits: the caller has its answer
    // already.
    int received = 0;
    QObject receiver;
    connect(&m_service, &SessionBusService::reopenRequested, &receiver, [&] {
        ++received;
        // The slot blocks this thread for 6 s while runPeer polls; the peer must still end with
        // exit code 0.
        QThread::sleep(6);
    });
    const std::optional<Outcome> outcome = runPeer({ u"reopen"_s });
    QVERIFY(outcome);
    QCOMPARE(outcome->exitCode, 0);
    // The slot has already run once when runPeer returns, so it ran from the events qWait
    // processed while the peer was running or exiting.
    QCOMPARE(received, 1);
}

void TestSessionBus::tooLongRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The command-line rows expect exit code 1, no standard output and the tooLong line; the "big"
    // rows expect exit code 0 and the error name the peer printed.
    const qsizetype limit = SessionBusService::maxTextBytes;
    const QStringList service { u"service"_s };
    // The command refuses before anything is sent.
    QTest::newRow("standard input one byte over") << service << QByteArray(limit + 1, 'a') << 1 << QByteArray() << tooLong;
    // Eight times the limit is refused in the same way as one byte over.
    QTest::newRow("standard input of 8 MB") << service << QByteArray(8 * limit, 'a') << 1 << QByteArray() << tooLong;
    // An invalid byte becomes U+FFFD, three bytes on the bus.
    QTest::newRow("invalid byte grows past the limit")
        << service << QByteArray(limit - 1, 'a').append('\xff') << 1 << QByteArray() << tooLong;
    // Nine arguments of 122880 characters, joined by eight spaces, come to 9 × 122880 + 8 =
    // 1105928 bytes, more than 1 MiB.
    QTest::newRow("arguments over the limit") << service + QStringList(9, QString(120 * 1024, u'a')) << QByteArray() << 1 << QByteArray()
                                              << tooLong;
    // A client that sends it anyway.
    const QByteArray refused("error org.tralvento.Tralvento.Error.TextTooLong\n");
    // The "big" peer puts a string of the given length straight on the bus and prints the D-Bus
    // error name it gets back.
    QTest::newRow("one byte over, sent") << QStringList { u"big"_s, QString::number(limit + 1), u"61"_s } << QByteArray() << 0 << refused
                                         << QByteArray();
    QTest::newRow("100 MB, sent") << QStringList { u"big"_s, u"100000000"_s, u"61"_s } << QByteArray() << 0 << refused << QByteArray();
    // Sent to reopen, the oversized string is answered with UnknownMethod.
    QTest::newRow("100 MB to another method") << QStringList { u"big"_s, u"100000000"_s, u"61"_s, u"reopen"_s } << QByteArray() << 0
                                              << QByteArray("error org.freedesktop.DBus.Error.UnknownMethod\n") << QByteArray();
    // Sent as a reopen token, the oversized string is answered with InvalidArgs instead.
    QTest::newRow("100 MB as an activation token")
        << QStringList { u"big"_s, u"100000000"_s, u"61"_s, u"reopenWithToken"_s } << QByteArray() << 0
        << QByteArray("error org.freedesktop.DBus.Error.InvalidArgs\n") << QByteArray();
}

void TestSessionBus::tooLongRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QSignalSpy translations(&m_service, &SessionBusService::translateServiceRequested);
    QSignalSpy reopens(&m_service, &SessionBusService::reopenRequested);
    const std::optional<Outcome> outcome = runPeer(arguments, input);
    QVERIFY(outcome);
    QCOMPARE(outcome->exitCode, exitCode);
    QCOMPARE(outcome->out, out);
    QCOMPARE(outcome->err, err);

    // The owner goes on answering: libdbus itself, then each method.
    for (const QStringList &next : { QStringList { u"ping"_s }, QStringList { u"service"_s, u"after"_s }, QStringList { u"reopen"_s } }) {
        const std::optional<Outcome> answered = runPeer(next);
        QVERIFY(answered);
        QCOMPARE(answered->exitCode, 0);
    }
    // Only the "after" request may show up: none of the refused requests emitted a signal.
    QTRY_COMPARE(reopens.size(), 1);
    QTRY_COMPARE(translations.size(), 1);
    QCOMPARE(translations.at(0).at(0).toString(), u"after"_s);
}

void TestSessionBus::rawStrings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("peerSees");
    QTest::addColumn<QStringList>("received");

    // The bus checks every message it routes: a string that is not UTF-8
    // costs the sender its connection and never reaches us.
    QTest::newRow("valid") << QByteArray("caf\xc3\xa9") << QByteArray("reply") << QStringList { u"café"_s, u"after"_s };
    QTest::newRow("invalid byte") << QByteArray("ab\xff") << QByteArray("disconnected") << QStringList { u"after"_s };
    QTest::newRow("cut sequence") << QByteArray("ab\xe2\x82") << QByteArray("disconnected") << QStringList { u"after"_s };
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("disconnected") << QStringList { u"after"_s };
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("disconnected") << QStringList { u"after"_s };
    QTest::newRow("inner nul") << QByteArray("a\0b", 3) << QByteArray("disconnected") << QStringList { u"after"_s };
}

void TestSessionBus::rawStrings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, peerSees);
    QFETCH(QStringList, received);

    QSignalSpy translations(&m_service, &SessionBusService::translateServiceRequested);
    // The bytes go to the peer as hex text because a command-line argument cannot carry a NUL
    // byte.
    const std::optional<Outcome> raw = runPeer({ u"raw"_s, QString::fromLatin1(bytes.toHex()) });
    QVERIFY(raw);
    // The peer prints whether it got a reply or lost its connection; trimmed drops the newline.
    QCOMPARE(raw->out.trimmed(), peerSees);
    // A well-formed request afterwards shows what arrived before it.
    const std::optional<Outcome> after = runPeer({ u"service"_s, u"after"_s });
    QVERIFY(after);
    QCOMPARE(after->exitCode, 0);
    // The full list is compared in order, so a rejected string that did arrive would show up as an
    // extra entry before "after".
    QTRY_COMPARE(translations.size(), received.size());
    QStringList texts;
    for (const QList<QVariant> &arguments : translations) {
        texts.append(arguments.at(0).toString());
    }
    QCOMPARE(texts, received);
}

void TestSessionBus::withoutInstance_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withBus");
    QTest::addColumn<QByteArray>("error");

    const QByteArray notRunning("tralvento: Tralvento is not running\n");
    QTest::newRow("service") << QStringList { u"service"_s, u"hello"_s } << true << notRunning;
    // With no owner, reopen prints nothing of its own, yet like every row it must exit with code
    // 1.
    QTest::newRow("reopen") << QStringList { u"reopen"_s } << true << QByteArray();
    QTest::newRow("service, no bus") << QStringList { u"service"_s, u"hello"_s } << false << notRunning;
    QTest::newRow("reopen, no bus") << QStringList { u"reopen"_s } << false << QByteArray();
    QTest::newRow("trigger") << QStringList { u"trigger"_s } << true << notRunning;
    QTest::newRow("trigger, no bus") << QStringList { u"trigger"_s } << false << notRunning;
}

void TestSessionBus::withoutInstance()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withBus);
    QFETCH(QByteArray, error);

    // The name is given up first so that the peer finds no owner; init claims it again for the
    // next test.
    m_service.release();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::optional<Outcome> outcome = runPeer(arguments, {}, withBus ? QProcessEnvironment::systemEnvironment() : withoutBus(dir));
    QVERIFY(outcome);
    QCOMPARE(outcome->exitCode, 1);
    QCOMPARE(outcome->out, QByteArray());
    // Qt's D-Bus layer sometimes warns about a reply it could not decode
    // while the name changes hands; only our own line counts.
    QByteArray ours;
    for (const QByteArray &line : outcome->err.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("Trying to construct an instance of an invalid type")) {
            // Each kept line gets its newline back so it matches the expected text, and the result
            // stays empty for rows that expect nothing.
            ours += line + '\n';
        }
    }
    QCOMPARE(ours, error);
}

void TestSessionBus::releaseLetsAnotherClaim()
{
    m_service.release();
    QProcess other;
    startHolder(other);
    other.write("go\n");
    QCOMPARE(nextLine(other), QByteArray("won"));
    // While the holder owns the name, this process's own claim fails.
    QVERIFY(!m_service.claim());
    endHolder(other);

    // Once the holder has exited, the claim succeeds again and requests reach this process once
    // more.
    QVERIFY(m_service.claim());
    QSignalSpy translations(&m_service, &SessionBusService::translateServiceRequested);
    QVERIFY(runPeer({ u"service"_s, u"back"_s }));
    QTRY_COMPARE(translations.size(), 1);
    QCOMPARE(translations.at(0).at(0).toString(), u"back"_s);
}

void TestSessionBus::raceHasOneWinner()
{
    m_service.release();
    // Five rounds, each telling two holders to go back to back; sorting makes it irrelevant which
    // one wins, but exactly one must.
    for (int round = 0; round < 5; ++round) {
        QProcess first;
        QProcess second;
        startHolder(first);
        startHolder(second);
        first.write("go\n");
        second.write("go\n");
        QByteArrayList results { nextLine(first), nextLine(second) };
        std::sort(results.begin(), results.end());
        QCOMPARE(results, (QByteArrayList { "lost", "won" }));
        // Both holders end before the next round, so the name is free again.
        endHolder(first);
        endHolder(second);
    }
}

void TestSessionBus::commandArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<int>>("exitCode");
    QTest::addColumn<QString>("text");

    QTest::newRow("help") << QStringList { u"--help"_s } << std::optional(0) << QString();
    // Help is honoured even after text, ending parse with exit code 0.
    QTest::newRow("short help after text") << QStringList { u"word"_s, u"-h"_s } << std::optional(0) << QString();
    QTest::newRow("unknown option") << QStringList { u"--tone"_s, u"roast"_s } << std::optional(2) << QString();
    QTest::newRow("dash word") << QStringList { u"-x"_s } << std::optional(2) << QString();
    // An empty optional means parse did not end the program, and the words are joined as the text.
    QTest::newRow("text") << QStringList { u"one"_s, u"two"_s } << std::optional<int>() << u"one two"_s;
    QTest::newRow("dash word after --") << QStringList { u"--"_s, u"-x"_s, u"y"_s } << std::optional<int>() << u"-x y"_s;
}

void TestSessionBus::commandArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<int>, exitCode);
    QFETCH(QString, text);

    ServiceCommand command;
    // parse returns the exit code to end with, or no value when the command should go on.
    QCOMPARE(command.parse(arguments), exitCode);
    QCOMPARE(command.text(), text);
}

void TestSessionBus::triggerArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<int>>("exitCode");

    QTest::newRow("none") << QStringList {} << std::optional<int>();
    QTest::newRow("help") << QStringList { u"--help"_s } << std::optional(0);
    QTest::newRow("unknown option") << QStringList { u"--now"_s } << std::optional(2);
    // The trigger takes no words: any text is an error with exit code 2.
    QTest::newRow("text is not taken") << QStringList { u"synergy"_s } << std::optional(2);
}

void TestSessionBus::triggerArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<int>, exitCode);

    TriggerCommand command;
    QCOMPARE(command.parse(arguments), exitCode);
}

void TestSessionBus::textLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");

    const qsizetype limit = SessionBusService::maxTextBytes;
    // fitsTextLimit counts UTF-8 bytes, not UTF-16 units: each emoji is two QChars but four bytes,
    // each é one QChar but two bytes.
    QTest::newRow("limit in four-byte characters") << u"🙂"_s.repeated(limit / 4) << true;
    QTest::newRow("one byte over in four-byte characters") << u"🙂"_s.repeated(limit / 4) + u"a"_s << false;
    QTest::newRow("one byte over in two-byte characters") << u"é"_s.repeated(limit / 2) + u"a"_s << false;
    QTest::newRow("limit in one-byte characters") << QString(limit, u'a') << true;
}

void TestSessionBus::textLimit()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);

    QCOMPARE(SessionBusService::fitsTextLimit(text), fits);
}

// A QCoreApplication is enough: the service needs an event loop but no GUI.
QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
