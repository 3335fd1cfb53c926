/*
 * Drives KGlobalAccelHotKeyBackend against a FakeKGlobalAccel object that owns a bus name on the
 * session bus and logs each call it receives in calls. Most tests call start() for a fresh service
 * and a backend aimed at its name, then call registerAndWait(). The tests then compare the logged
 * calls, problem() and the activated signal. cleanup() destroys the backend before the service, so
 * the service is still there while the backend goes away.
 */
#include "FakeKGlobalAccel.h"
#include "KGlobalAccelHotKeyBackend.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString name = u"translate-selection"_s;
// Sent whole in doRegister and setShortcut; the unregister call after forgetHotKey carries only
// its first two fields.
const QString actionId = u"tralvento,translate-selection,Tralvento,translate-selection"_s;
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
// QKeySequence's codes of Ctrl+Alt+T and Meta+T.
constexpr int ctrlAltTKey = 0x0c000054;
constexpr int metaTKey = 0x10000054;

}

// The kglobalaccel backend against a stand-in on the private session bus of
// scripts/test-session.sh.
class TestKGlobalAccelHotKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeKGlobalAccel> m_service;
    std::unique_ptr<KGlobalAccelHotKeyBackend> m_backend;

    void start()
    {
        m_service = std::make_unique<FakeKGlobalAccel>();
        QVERIFY(m_service->isRegistered());
        m_backend = std::make_unique<KGlobalAccelHotKeyBackend>(QDBusConnection::sessionBus(), FakeKGlobalAccel::serviceName());
    }

    // Registers and waits for the answer: whether it was bound.
    std::optional<bool> registerAndWait(QKeyCombination combination)
    {
        // Made before registerHotKey so that a signal emitted during the call itself is not
        // missed.
        QSignalSpy finished(m_backend.get(), &HotKeyBackend::registrationFinished);
        // Short-circuits, so isWaiting is only asked after the call was accepted. nullopt covers a
        // refused call, no pending answer, or no answer within ten seconds, and it compares
        // unequal to both true and false.
        if (!m_backend->registerHotKey(name, combination) || !m_backend->isWaiting(name) || !finished.wait(10000)) {
            return std::nullopt;
        }
        // Argument 1 is whether the key was bound; argument 0 is the name.
        return finished.at(0).at(1).toBool();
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
        m_service.reset();
    }

    void registersAndDelivers()
    {
        start();
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(true));
        QVERIFY(!m_backend->isWaiting(name));
        QVERIFY(m_backend->problem().isEmpty());
        // Registered as an action of our component, the key set as given
        // (SetPresent | NoAutoloading), not what kglobalaccel remembers.
        QCOMPARE(m_service->calls.mid(0, 2),
            (QStringList { u"doRegister "_s + actionId, u"setShortcut %1 0x%2 6"_s.arg(actionId).arg(ctrlAltTKey, 0, 16) }));

        QSignalSpy activated(m_backend.get(), &HotKeyBackend::activated);
        // Waits until the backend has asked for the tralvento component; presses before that would
        // go unheard.
        QTRY_VERIFY(m_service->calls.contains(u"getComponent tralvento"_s));
        // The component's signal is listened to once its path is known.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The lambda is retried until a press arrives within 200 ms, up to 5000 ms in all,
                // since the test cannot see when the backend starts listening.
                m_service->press(u"tralvento"_s, name);
                return activated.wait(200);
            }(),
            5000);
        activated.clear();
        // Right component but another action, then right action but another component: neither may
        // be delivered.
        m_service->press(u"tralvento"_s, u"another-action"_s);
        m_service->press(u"someone-else"_s, name);
        // A signal that never comes cannot be awaited, so the test waits a fixed 300 ms before
        // counting.
        QTest::qWait(300);
        QCOMPARE(activated.size(), 0);

        // While a shortcut is recorded, presses are not ours.
        m_backend->unregisterAll();
        m_service->press(u"tralvento"_s, name);
        QTest::qWait(300);
        QCOMPARE(activated.size(), 0);
    }

    void takenKeyIsRefused()
    {
        start();
        // The service now treats Ctrl+Alt+T's code as someone else's.
        m_service->takenKeys.append(ctrlAltTKey);
        // false rather than nullopt: the refusal arrives as an answer.
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(false));
        QVERIFY2(m_backend->problem().contains(u"Another program"_s), qPrintable(m_backend->problem()));
        // Same name, another key: binding it clears problem(), which reflects only the latest
        // answer.
        QCOMPARE(registerAndWait(QKeyCombination(Qt::MetaModifier, Qt::Key_F5)), std::optional(true));
        QVERIFY(m_backend->problem().isEmpty());
    }

    // What the action holds afterwards decides, whatever setShortcut said.
    void keysHeldDecide_data()
    {
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<bool>("registered");

        QTest::newRow("the key asked") << QList<int> { ctrlAltTKey } << true;
        QTest::newRow("no key") << QList<int>() << false;
        QTest::newRow("another key") << QList<int> { metaTKey } << false;
    }

    void keysHeldDecide()
    {
        QFETCH(QList<int>, held);
        QFETCH(bool, registered);

        start();
        // The service reports these keys as held, instead of the key requested.
        m_service->bindsInstead = held;
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(registered));
        QVERIFY(!m_backend->isWaiting(name));
        // problem() names another program exactly when registration failed; the != makes one check
        // cover both outcomes.
        QVERIFY2(m_backend->problem().contains(u"Another program"_s) != registered, qPrintable(m_backend->problem()));
    }

    void withoutTheServiceNothingHangs()
    {
        // No start(): the backend is aimed at a bus name that nothing owns.
        m_backend = std::make_unique<KGlobalAccelHotKeyBackend>(QDBusConnection::sessionBus(), u"org.tralvento.test.NoKGlobalAccel"_s);
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(false));
        QVERIFY2(m_backend->problem().contains(u"did not answer"_s), qPrintable(m_backend->problem()));
    }

    // KWin going takes kglobalaccel with it: the shortcut is gone, and said so.
    void serviceGoingAwayDropsTheShortcut()
    {
        start();
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(true));
        // Made after the registration, so it records only what quit() causes.
        QSignalSpy finished(m_backend.get(), &HotKeyBackend::registrationFinished);
        m_service->quit();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toString(), name);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY2(m_backend->problem().contains(u"stopped"_s), qPrintable(m_backend->problem()));
    }

    void forgettingUnregistersTheAction()
    {
        start();
        QCOMPARE(registerAndWait(ctrlAltT), std::optional(true));
        m_backend->forgetHotKey(name);
        QTRY_VERIFY(m_service->calls.contains(u"unregister tralvento,translate-selection"_s));
    }
};

QTEST_GUILESS_MAIN(TestKGlobalAccelHotKeys)
#include "tst_kglobalaccelhotkeys.moc"
