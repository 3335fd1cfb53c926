/*
 * Drives PortalHotKeyBackend against FakeGlobalShortcutsPortal on the session bus. A Behaviour
 * picks how the portal answers: binding in CreateSession, binding with BindShortcuts, declining or
 * staying silent. start() builds the portal before the backend and shortens the backend's answer
 * timeout; cleanup() destroys the backend first. registerAndWait() succeeds only on exactly one
 * registrationFinished for our name, with the key bound. The portal logs its method calls in calls
 * and the last shortcut list sent in lastShortcuts, so the tests can tell a new session from a
 * rebind.
 */
#include "FakeGlobalShortcutsPortal.h"
#include "PortalHotKeyBackend.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString name = u"translate-selection"_s;
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
constexpr QKeyCombination metaF5(Qt::MetaModifier, Qt::Key_F5);

using Behaviour = FakeGlobalShortcutsPortal::Behaviour;

}

// The GlobalShortcuts portal backend against a stand-in portal on the
// private session bus of scripts/test-session.sh.
class TestPortalHotKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeGlobalShortcutsPortal> m_portal;
    std::unique_ptr<PortalHotKeyBackend> m_backend;

    void start(Behaviour behaviour)
    {
        m_portal = std::make_unique<FakeGlobalShortcutsPortal>(behaviour);
        QVERIFY(m_portal->isRegistered());
        m_backend = std::make_unique<PortalHotKeyBackend>(QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName());
        // Two seconds, so the silent portal in refusals is given up on well inside finished.wait's
        // ten seconds.
        m_backend->setAnswerTimeout(2s);
    }

    // Registers and waits for the portal's answer.
    bool registerAndWait(QKeyCombination combination)
    {
        QSignalSpy finished(m_backend.get(), &HotKeyBackend::registrationFinished);
        if (!m_backend->registerHotKey(name, combination) || !m_backend->isWaiting(name)) {
            return false;
        }
        // A second signal, or one for another name, counts as failure even if it reports success.
        if (!finished.wait(10000) || finished.size() != 1 || finished.at(0).at(0).toString() != name) {
            return false;
        }
        // The backend must also have stopped waiting.
        return !m_backend->isWaiting(name) && finished.at(0).at(1).toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
            QSKIP("needs the private session bus of scripts/test-session.sh");
        }
    }

    void cleanup()
    {
        m_backend.reset();
        m_portal.reset();
    }

    // KDE's portal 1 binds only what CreateSession brings; a new
    // combination later goes in a new session.
    void kdeBindsInCreateSession()
    {
        start(Behaviour::kde);
        QVERIFY(registerAndWait(ctrlAltT));
        // Nothing but CreateSession: the key travelled inside it.
        QCOMPARE(m_portal->calls, QStringList { u"CreateSession"_s });
        QCOMPARE(m_portal->lastShortcuts.size(), 1);
        QCOMPARE(m_portal->lastShortcuts.at(0).id, name);
        // The trigger sent uses upper-case modifiers and a lower-case letter, the form
        // ShortcutNotation::portalTrigger writes.
        QCOMPARE(m_portal->lastShortcuts.at(0).properties.value(u"preferred_trigger"_s).toString(), u"CTRL+ALT+t"_s);
        // triggerDescription gives a different, readable form of the same key.
        QCOMPARE(m_backend->triggerDescription(name), u"Ctrl+Alt+T"_s);
        QVERIFY(m_backend->problem().isEmpty());

        QVERIFY(registerAndWait(metaF5));
        // Binding Meta+F5 to the same name: BindShortcuts is tried first, then the backend closes
        // the session and creates another that carries the new key.
        QCOMPARE(m_portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s, u"Close"_s, u"CreateSession"_s }));
        // Meta is shown as Logo.
        QCOMPARE(m_backend->triggerDescription(name), u"Logo+F5"_s);

        QSignalSpy activated(m_backend.get(), &HotKeyBackend::activated);
        // The activation reaches the backend through the second session.
        m_portal->activate(name);
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.at(0).at(0).toString(), name);
    }

    // Newer portals bind with BindShortcuts, in the one session.
    void newerPortalsBindWithBindShortcuts()
    {
        start(Behaviour::bindShortcuts);
        QVERIFY(registerAndWait(ctrlAltT));
        QCOMPARE(m_portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s }));
        QVERIFY(registerAndWait(metaF5));
        // One more BindShortcuts per new key, and no new session.
        QCOMPARE(m_portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s, u"BindShortcuts"_s }));
        // LOGO is Meta in trigger notation.
        QCOMPARE(m_portal->lastShortcuts.at(0).properties.value(u"preferred_trigger"_s).toString(), u"LOGO+F5"_s);
        QCOMPARE(m_backend->triggerDescription(name), u"Logo+F5"_s);
    }

    // The portal's answer counts whenever it comes, and only the portal's:
    // another program on the bus declining first changes nothing.
    void onlyThePortalAnswers_data()
    {
        QTest::addColumn<bool>("beforeReply");
        QTest::addColumn<bool>("spoofed");

        QTest::newRow("answered before the call's reply") << true << false;
        QTest::newRow("another program declines first") << false << true;
        QTest::newRow("both") << true << true;
    }

    void onlyThePortalAnswers()
    {
        QFETCH(bool, beforeReply);
        QFETCH(bool, spoofed);

        start(Behaviour::bindShortcuts);
        // answerBeforeReply has the portal answer before its method call returns; spoofedDecline
        // has another sender on the bus send a decline first.
        m_portal->answerBeforeReply = beforeReply;
        m_portal->spoofedDecline = spoofed;
        QVERIFY(registerAndWait(ctrlAltT));
        // No retry and no second session: the spoofed decline was ignored.
        QCOMPARE(m_portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s }));
        QVERIFY2(m_backend->problem().isEmpty(), qPrintable(m_backend->problem()));
        QCOMPARE(m_backend->triggerDescription(name), u"Ctrl+Alt+T"_s);
    }

    // Only our session's shortcuts that are registered are delivered.
    void activationsArePickedOut()
    {
        start(Behaviour::kde);
        QVERIFY(registerAndWait(ctrlAltT));
        QSignalSpy activated(m_backend.get(), &HotKeyBackend::activated);
        // An action we never registered.
        m_portal->activate(u"someone-else"_s);
        // Our action, but under another session's object path.
        m_portal->activate(name, u"/org/freedesktop/portal/desktop/session/test/other"_s);
        m_portal->activate(name);
        QVERIFY(activated.wait(5000));
        // A short extra wait, so that a wrongly delivered activation would be counted too.
        QTest::qWait(100);
        QCOMPARE(activated.size(), 1);

        // While a shortcut is recorded, presses are not ours.
        m_backend->unregisterAll();
        m_portal->activate(name);
        QTest::qWait(300);
        QCOMPARE(activated.size(), 1);
    }

    // Nothing hangs and the reason is kept, whatever the portal does.
    void refusals_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<bool>("portalThere");
        QTest::addColumn<QString>("problem");

        QTest::newRow("declined") << Behaviour::decline << true << u"declined"_s;
        QTest::newRow("never answers") << Behaviour::silent << true << u"did not answer"_s;
        // The portal exists, but the backend is replaced by one aimed at a name no one owns, so
        // the call fails.
        QTest::newRow("no portal at all") << Behaviour::kde << false << u"failed"_s;
    }

    void refusals()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(bool, portalThere);
        QFETCH(QString, problem);

        start(behaviour);
        if (!portalThere) {
            m_backend = std::make_unique<PortalHotKeyBackend>(QDBusConnection::sessionBus(), u"org.tralvento.test.NoPortal"_s);
        }
        QSignalSpy finished(m_backend.get(), &HotKeyBackend::registrationFinished);
        // Here the request is accepted and only refused later through registrationFinished, unlike
        // in keysWithoutATriggerAreRefusedAtOnce.
        QVERIFY(m_backend->registerHotKey(name, ctrlAltT));
        QVERIFY(m_backend->isWaiting(name));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!m_backend->isWaiting(name));
        QVERIFY2(m_backend->problem().contains(problem), qPrintable(m_backend->problem()));
        // No trigger is remembered for a refused key.
        QVERIFY(m_backend->triggerDescription(name).isEmpty());
    }

    // The desktop may end the session: the shortcut is lost, said so, and a
    // new registration opens another session.
    void sessionClosedByTheDesktop()
    {
        start(Behaviour::kde);
        QVERIFY(registerAndWait(ctrlAltT));
        QSignalSpy finished(m_backend.get(), &HotKeyBackend::registrationFinished);
        QSignalSpy activated(m_backend.get(), &HotKeyBackend::activated);
        // Not by another program on the bus.
        m_portal->spoofCloseSession();
        QTest::qWait(300);
        // The spoofed close produced no signal and kept the shortcut.
        QCOMPARE(finished.size(), 0);
        m_portal->closeSession();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY2(m_backend->problem().contains(u"ended"_s), qPrintable(m_backend->problem()));
        m_portal->activate(name);
        QTest::qWait(300);
        // Presses after the session ended are no longer delivered.
        QCOMPARE(activated.size(), 0);

        QVERIFY(registerAndWait(ctrlAltT));
        // A fresh CreateSession and no Close in between: the backend did not close the session the
        // desktop had already ended.
        QCOMPARE(m_portal->calls, (QStringList { u"CreateSession"_s, u"CreateSession"_s }));
    }

    void keysWithoutATriggerAreRefusedAtOnce()
    {
        start(Behaviour::kde);
        // Qt::Key_Launch0 has no portal trigger (portalTrigger gives nullopt for it), so
        // registerHotKey returns false and the portal is never called.
        QVERIFY(!m_backend->registerHotKey(name, QKeyCombination(Qt::ControlModifier, Qt::Key_Launch0)));
        QVERIFY(!m_backend->isWaiting(name));
        QVERIFY(!m_backend->problem().isEmpty());
        // Gives a delayed call time to show up in calls.
        QTest::qWait(200);
        QVERIFY(m_portal->calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortalHotKeys)
#include "tst_portalhotkeys.moc"
