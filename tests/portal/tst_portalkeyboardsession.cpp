/*
 * Drives PortalKeyboardSession against FakePortal over the real session bus, with one fake per
 * test owning the test service name. Each test scripts the fake's answers or fields and runs the
 * session's coroutines to completion with QCoro::waitFor. It then checks the session's outcome and
 * what the fake recorded: keys, SelectDevices options, session count and registry calls. The
 * desktop ending a session is simulated with closeSession and observed through the closed signal.
 */
#include "FakePortal.h"
#include "PortalKeyboardSession.h"
#include "PortalRequest.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Outcome = PortalKeyboardSession::Outcome;
using Answer = FakePortal::Answer;

namespace {

const QString service = QStringLiteral("org.tralvento.test.Portal");
// Short values keep the rows where the fake never answers from stalling the run.
const PortalKeyboardSession::Timeouts shortTimeouts { 2000ms, 300ms, 300ms };
// The keysym the fake must see for the throwaway key.
constexpr int shift = 0xffe1;

// Each call builds a new session object on the shared session-bus connection; another name points
// it at a service nobody owns.
std::unique_ptr<PortalKeyboardSession> makeSession(const QString &name = service)
{
    return std::make_unique<PortalKeyboardSession>(QDBusConnection::sessionBus(), name, shortTimeouts);
}

}

class TestPortalKeyboardSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus");
        }
    }

    // Cancel at any step gives declined, fail gives unavailable, silence gives noAnswer; a grant
    // without a keyboard counts as unavailable.
    void outcomes_data()
    {
        QTest::addColumn<Answer>("create");
        QTest::addColumn<Answer>("select");
        QTest::addColumn<Answer>("start");
        QTest::addColumn<Outcome>("expected");

        QTest::newRow("granted") << Answer::grant << Answer::grant << Answer::grant << Outcome::started;
        QTest::newRow("user declines the dialog") << Answer::grant << Answer::grant << Answer::cancel << Outcome::declined;
        QTest::newRow("start fails") << Answer::grant << Answer::grant << Answer::fail << Outcome::unavailable;
        QTest::newRow("start never answered") << Answer::grant << Answer::grant << Answer::silent << Outcome::noAnswer;
        QTest::newRow("granted without a keyboard")
            << Answer::grant << Answer::grant << Answer::grantWithoutKeyboard << Outcome::unavailable;
        QTest::newRow("device choice declined") << Answer::grant << Answer::cancel << Answer::grant << Outcome::declined;
        QTest::newRow("session never made") << Answer::silent << Answer::grant << Answer::grant << Outcome::noAnswer;
        QTest::newRow("session refused") << Answer::fail << Answer::grant << Answer::grant << Outcome::unavailable;
    }

    void outcomes()
    {
        QFETCH(Answer, create);
        QFETCH(Answer, select);
        QFETCH(Answer, start);
        QFETCH(Outcome, expected);
        FakePortal portal(service, 1);
        portal.createAnswer = create;
        portal.selectAnswer = select;
        portal.startAnswer = start;
        auto session = makeSession();

        QCOMPARE(QCoro::waitFor(session->start()), expected);
        QCOMPARE(session->isStarted(), expected == Outcome::started);

        // QTRY_COMPARE waits for the asynchronous delivery; after a failed start the key must
        // never arrive.
        session->notifyKeysym('v', true);
        QTRY_COMPARE(portal.keys.size(), expected == Outcome::started ? 1 : 0);
        // Cleanup is only expected where CreateSession was granted, since only then does a session
        // exist to close.
        if (expected != Outcome::started && create == Answer::grant) {
            // The half-made session is not left behind.
            QTRY_COMPARE(portal.sessionsClosedByClient, 1);
        }

        // Any failure asks again next time rather than giving up for good.
        portal.createAnswer = portal.selectAnswer = portal.startAnswer = Answer::grant;
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        // A started session is reused (one CreateSession); a failed one is replaced (two).
        QCOMPARE(portal.sessionsCreated, expected == Outcome::started ? 1 : 2);
    }

    void noPortalIsUnavailable()
    {
        // No owner of the name yields unavailable, not noAnswer.
        auto session = makeSession(QStringLiteral("org.tralvento.test.NoSuchPortal"));
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::unavailable);
        QVERIFY(!session->isStarted());
    }

    // A session starts without a key of its own: the throwaway Shift goes
    // only when asked for, once a session.
    void keysArriveInOrder()
    {
        FakePortal portal(service, 1);
        auto session = makeSession();
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        session->notifyKeysym(0xffe3, true);
        session->notifyKeysym('v', true);
        session->notifyKeysym('v', false);
        session->notifyKeysym(0xffe3, false);
        const QList<FakePortal::Key> expected { { 0xffe3, 1 }, { 'v', 1 }, { 'v', 0 }, { 0xffe3, 0 } };
        QTRY_COMPARE(portal.keys, expected);

        // Two calls in one session yield only one Shift press and release.
        QCoro::waitFor(session->sendThrowawayKey());
        QCoro::waitFor(session->sendThrowawayKey());
        session->notifyKeysym('v', true);
        // 4 earlier keys plus Shift press, Shift release and 'v' make 7.
        QTRY_COMPARE(portal.keys.size(), expected.size() + 3);
        QCOMPARE(portal.keys.mid(expected.size()), (QList<FakePortal::Key> { { shift, 1 }, { shift, 0 }, { 'v', 1 } }));

        // A new session has its own.
        QSignalSpy closed(session.get(), &PortalKeyboardSession::closed);
        // After the desktop closes the session, the next start builds a new one, and the throwaway
        // key goes again: 4 + 3 + 2 = 9.
        portal.closeSession();
        QVERIFY(closed.wait());
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        QCoro::waitFor(session->sendThrowawayKey());
        QTRY_COMPARE(portal.keys.size(), expected.size() + 5);
        QCOMPARE(portal.keys.mid(expected.size() + 3), (QList<FakePortal::Key> { { shift, 1 }, { shift, 0 } }));
    }

    void keysWaitForThePortalsAnswer()
    {
        FakePortal portal(service, 1);
        // Each key is answered 30 ms late; a peak of one unanswered key shows the session waits
        // for each answer before sending the next.
        portal.keyAnswerDelay = 30ms;
        auto session = makeSession();
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        session->notifyKeysym(0xffe3, true);
        session->notifyKeysym('v', true);
        session->notifyKeysym('v', false);
        session->notifyKeysym(0xffe3, false);
        // A program about to quit waits for this; every key is answered by then.
        QCoro::waitFor(session->keysSent(5s));
        const QList<FakePortal::Key> expected { { 0xffe3, 1 }, { 'v', 1 }, { 'v', 0 }, { 0xffe3, 0 } };
        QCOMPARE(portal.keys, expected);
        QCOMPARE(portal.mostKeysUnanswered, 1);
    }

    void aRefusedKeyLeavesNothingHeld()
    {
        FakePortal portal(service, 1);
        portal.refusedKeysym = 'v';
        auto session = makeSession();
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        session->notifyKeysym(0xffe3, true);
        session->notifyKeysym('v', true);
        session->notifyKeysym('v', false);
        session->notifyKeysym('a', true);
        session->notifyKeysym('a', false);
        session->notifyKeysym(0xffe3, false);
        // The refused 'v' press and the 'a' press queued behind it are missing, while every
        // release still arrives, so no key stays down.
        const QList<FakePortal::Key> expected { { 0xffe3, 1 }, { 'v', 0 }, { 'a', 0 }, { 0xffe3, 0 } };
        QTRY_COMPARE(portal.keys, expected);
        // Later keystrokes go through again.
        session->notifyKeysym('a', true);
        QTRY_COMPARE(portal.keys.size(), expected.size() + 1);
        QCOMPARE(portal.keys.constLast(), (FakePortal::Key { 'a', 1 }));
    }

    void concurrentStartsShareOneSession()
    {
        FakePortal portal(service, 1);
        auto session = makeSession();
        QList<Outcome> outcomes;
        // Both starts are issued before either finishes; the lambdas capture outcomes by reference
        // and run while QTRY_COMPARE spins the event loop.
        auto first = session->start().then([&](Outcome outcome) { outcomes.append(outcome); });
        auto second = session->start().then([&](Outcome outcome) { outcomes.append(outcome); });
        QTRY_COMPARE(outcomes, (QList<Outcome> { Outcome::started, Outcome::started }));
        QCOMPARE(portal.sessionsCreated, 1);
    }

    void restoreToken_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("version 1 cannot persist") << 1u;
        QTest::newRow("version 2 persists") << 2u;
    }

    void restoreToken()
    {
        QFETCH(uint, version);
        FakePortal portal(service, version);
        auto session = makeSession();
        QString stored;
        int stores = 0;
        // The session reads the kept token through one hook before asking and hands each new token
        // to the other.
        session->loadRestoreToken = [&] { return stored; };
        session->storeRestoreToken = [&](const QString &token) {
            stored = token;
            ++stores;
        };

        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        QSignalSpy closed(session.get(), &PortalKeyboardSession::closed);
        portal.closeSession();
        QVERIFY(closed.wait());
        QVERIFY(!session->isStarted());
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);

        QCOMPARE(portal.sessionsCreated, 2);
        QCOMPARE(portal.selectOptions.size(), 2);
        const QVariantMap firstAsk = portal.selectOptions.at(0);
        const QVariantMap secondAsk = portal.selectOptions.at(1);
        // Only device type 1 is requested.
        QCOMPARE(firstAsk.value(QStringLiteral("types")).toUInt(), 1u);
        QVERIFY(!firstAsk.contains(QStringLiteral("restore_token")));
        if (version < 2) {
            // A version-1 portal issues no tokens, so none is offered, stored or asked to persist.
            QVERIFY(!firstAsk.contains(QStringLiteral("persist_mode")));
            QVERIFY(!secondAsk.contains(QStringLiteral("restore_token")));
            QCOMPARE(stores, 0);
        } else {
            // Version 2 asks with persist_mode 2; the first start stores grant-1, the second
            // offers it and stores grant-2, making two stores.
            QCOMPARE(firstAsk.value(QStringLiteral("persist_mode")).toUInt(), 2u);
            // The second session offers the first one's grant back.
            QCOMPARE(secondAsk.value(QStringLiteral("restore_token")).toString(), QStringLiteral("grant-1"));
            QCOMPARE(stores, 2);
            QCOMPARE(stored, QStringLiteral("grant-2"));
        }
    }

    // A kept grant the portal no longer takes is dropped, and the user asked
    // again, once; a user who says no is not asked twice.
    void refusedGrantIsAskedForAgainOnce_data()
    {
        QTest::addColumn<bool>("asError");
        QTest::addColumn<FakePortal::Answer>("freshAnswer");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("kept");

        // Every row begins with the kept token "stale", which the fake refuses; the fresh ask
        // follows with no token, so there are always two sessions. kept is grant-2 on success and
        // empty when the fresh ask fails or is declined, showing the stale token was dropped.
        QTest::newRow("refused with response 2") << false << FakePortal::Answer::grant << Outcome::started << 2 << u"grant-2"_s;
        QTest::newRow("refused with an error") << true << FakePortal::Answer::grant << Outcome::started << 2 << u"grant-2"_s;
        QTest::newRow("fresh ask refused too: no third") << false << FakePortal::Answer::fail << Outcome::unavailable << 2 << QString();
        QTest::newRow("user says no to the fresh ask") << false << FakePortal::Answer::cancel << Outcome::declined << 2 << QString();
    }

    void refusedGrantIsAskedForAgainOnce()
    {
        QFETCH(bool, asError);
        QFETCH(FakePortal::Answer, freshAnswer);
        QFETCH(Outcome, outcome);
        QFETCH(int, sessions);
        QFETCH(QString, kept);

        FakePortal portal(service, 2);
        portal.refusedTokens = QStringList { u"stale"_s };
        portal.tokenRefusedWithError = asError;
        // Only the fresh ask reaches Start, since the first ask ends at SelectDevices.
        portal.startAnswer = freshAnswer;
        auto session = makeSession();
        QString stored = u"stale"_s;
        session->loadRestoreToken = [&] { return stored; };
        session->storeRestoreToken = [&](const QString &token) { stored = token; };

        QCOMPARE(QCoro::waitFor(session->start()), outcome);
        QCOMPARE(portal.sessionsCreated, sessions);
        QCOMPARE(portal.selectOptions.size(), sessions);
        QCOMPARE(portal.selectOptions.constFirst().value(u"restore_token"_s).toString(), u"stale"_s);
        QVERIFY(!portal.selectOptions.constLast().contains(u"restore_token"_s));
        QCOMPARE(portal.selectOptions.constLast().value(u"persist_mode"_s).toUInt(), 2u);
        QCOMPARE(stored, kept);
    }

    // Where the user turns down the request made with a kept grant, the
    // portal asked: nothing more is asked, and the grant stays for next time.
    void declinedWithAGrantIsNotAskedAgain()
    {
        FakePortal portal(service, 2);
        portal.startAnswer = FakePortal::Answer::cancel;
        auto session = makeSession();
        // grant-0 is not in refusedTokens, so SelectDevices accepts it and only Start declines.
        QString stored = u"grant-0"_s;
        session->loadRestoreToken = [&] { return stored; };
        session->storeRestoreToken = [&](const QString &token) { stored = token; };

        QCOMPARE(QCoro::waitFor(session->start()), Outcome::declined);
        QCOMPARE(portal.sessionsCreated, 1);
        QCOMPARE(stored, u"grant-0"_s);
    }

    // Where the portal has the host registry, it hears who is asking once,
    // before the first session; where it has none, nothing changes.
    void toldWhoIsAsking_data()
    {
        QTest::addColumn<bool>("hostRegistry");
        QTest::addColumn<QStringList>("calls");

        // One Register precedes both CreateSessions, though the second comes from another session
        // object.
        QTest::newRow("registry") << true << QStringList { u"Register org.tralvento.Tralvento"_s, u"CreateSession"_s, u"CreateSession"_s };
        QTest::newRow("no registry") << false << QStringList { u"CreateSession"_s, u"CreateSession"_s };
    }

    void toldWhoIsAsking()
    {
        QFETCH(bool, hostRegistry);
        QFETCH(QStringList, calls);

        FakePortal portal(service, 2, hostRegistry);
        auto session = makeSession();
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        QSignalSpy closed(session.get(), &PortalKeyboardSession::closed);
        portal.closeSession();
        QVERIFY(closed.wait());
        // A second session, and a second program object on the same connection.
        auto another = makeSession();
        QCOMPARE(QCoro::waitFor(another->start()), Outcome::started);
        QCOMPARE(portal.calls, calls);
    }

    // A portal that starts afresh knows nothing of earlier registrations.
    void restartedPortalIsToldAgain()
    {
        auto session = makeSession();
        QStringList firstCalls;
        {
            // Leaving this block destroys the portal, releasing its service name and connections
            // before the restarted one takes them.
            FakePortal portal(service, 2, true);
            QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
            firstCalls = portal.calls;
        }
        FakePortal restarted(service, 2, true);
        auto next = makeSession();
        QCOMPARE(QCoro::waitFor(next->start()), Outcome::started);
        QCOMPARE(firstCalls, (QStringList { u"Register org.tralvento.Tralvento"_s, u"CreateSession"_s }));
        QCOMPARE(restarted.calls, (QStringList { u"Register org.tralvento.Tralvento"_s, u"CreateSession"_s }));
    }

    void closedSessionSendsNothing()
    {
        FakePortal portal(service, 1);
        auto session = makeSession();
        QCOMPARE(QCoro::waitFor(session->start()), Outcome::started);
        session->notifyKeysym('v', true);
        QTRY_COMPARE(portal.keys.size(), 1);
        QSignalSpy closed(session.get(), &PortalKeyboardSession::closed);
        portal.closeSession();
        QVERIFY(closed.wait());
        // Neither the release nor the throwaway key may reach the portal; the 100 ms wait gives a
        // stray key time to arrive.
        session->notifyKeysym('v', false);
        QCoro::waitFor(session->sendThrowawayKey());
        QTest::qWait(100);
        QCOMPARE(portal.keys.size(), 1);
    }

    // Another program on the bus can neither answer for the portal nor end
    // its session; the portal's own answers still count.
    void onlyThePortalAnswers()
    {
        FakePortal portal(service, 1);
        portal.spoofedDecline = true;
        // Long timeouts leave room for the portal's answer, sent 50 ms after the forged decline;
        // started shows the forgery was ignored.
        PortalKeyboardSession session(QDBusConnection::sessionBus(), service, { 2000ms, 2000ms, 2000ms });
        QCOMPARE(QCoro::waitFor(session.start()), Outcome::started);

        QSignalSpy closed(&session, &PortalKeyboardSession::closed);
        // The forged Closed comes from another unique name and must leave the session running.
        portal.spoofCloseSession();
        QTest::qWait(300);
        QCOMPARE(closed.size(), 0);
        QVERIFY(session.isStarted());
        portal.closeSession();
        QVERIFY(closed.wait());
        QVERIFY(!session.isStarted());
    }

    void requestPath()
    {
        // The leading colon is dropped and dots become underscores, then the token is appended.
        QCOMPARE(PortalRequest::requestPath(QStringLiteral(":1.42"), QStringLiteral("t7")),
            QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/t7"));
    }
};

QTEST_GUILESS_MAIN(TestPortalKeyboardSession)
#include "tst_portalkeyboardsession.moc"
