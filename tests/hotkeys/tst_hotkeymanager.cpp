/*
 * Tests the process-wide HotKeyManager against a fake backend: registration, replacement by id,
 * refusal, unregistering, event delivery and a handler that removes itself. Each test registers
 * through HotKeyManager::shared() with handlers that append an entry to m_log, then drives
 * m_backend with press() or deliver() and compares the log and the backend's recorded
 * registrations. init() only drops registrations, so the backend's install count and the installed
 * event handler carry over from one test to the next, and the tests depend on running in their
 * declared order.
 */
#include "FakeHotKeyBackend.h"
#include "HotKeyManager.h"

#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const KeyCombo optionCommandT { 17, 0x900 };
const KeyCombo controlShiftSpace { 49, 0x1200 };
const KeyCombo commandF1 { 122, 0x100 };

}

// The registry is one instance for the process, so every test runs against
// the same backend, and registration state is cleared before each test.
class HotKeyManagerTest : public QObject
{
    Q_OBJECT

private:
    HotKeyManager::Handler logging(const QString &entry)
    {
        // The handler captures the entry by value and this, so it appends to m_log whenever the
        // backend fires it; it stays valid while the test object lives.
        return [this, entry] { m_log.append(entry); };
    }

    // One backend for the whole test object, so what it counts, such as installCount(),
    // accumulates across tests.
    FakeHotKeyBackend m_backend;
    QStringList m_log;

private Q_SLOTS:
    void init()
    {
        HotKeyManager::shared().unregisterAll(&m_backend);
        m_log.clear();
    }

    // Must run first: nothing has installed the event handler yet.
    void failedInstallationIsRetriedByTheNextRegistration()
    {
        m_backend.setInstallRefused(true);
        // Registration still succeeds when installing the event handler is refused: the
        // combination reaches the backend, so press() finds it, but with no event handler
        // installed nothing is logged.
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, optionCommandT, 1, logging(u"first"_s)));
        QCOMPARE(m_backend.installCount(), 0);
        QVERIFY(m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        QCOMPARE(m_log, QStringList());

        m_backend.setInstallRefused(false);
        // A later registration retries the installation; once it succeeds, the id 1 registered
        // earlier fires too.
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, commandF1, 2, logging(u"second"_s)));
        QCOMPARE(m_backend.installCount(), 1);
        QVERIFY(m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        QCOMPARE(m_log, QStringList { u"first"_s });
    }

    void registeringAnIdAgainReplacesIt_data()
    {
        QTest::addColumn<KeyCombo>("first");
        QTest::addColumn<KeyCombo>("second");
        QTest::newRow("another combination") << optionCommandT << controlShiftSpace;
        QTest::newRow("the same combination") << optionCommandT << optionCommandT;
    }

    void registeringAnIdAgainReplacesIt()
    {
        QFETCH(KeyCombo, first);
        QFETCH(KeyCombo, second);
        auto &manager = HotKeyManager::shared();
        QVERIFY(manager.registerHotKey(&m_backend, first, 1, logging(u"first"_s)));
        QVERIFY(manager.registerHotKey(&m_backend, second, 1, logging(u"second"_s)));

        const auto registrations = m_backend.registrations();
        QCOMPARE(registrations.size(), 1);
        QCOMPARE(registrations[0].keyCode, second.keyCode);
        QCOMPARE(registrations[0].modifiers, second.modifiers);
        // The identifier pairs a fixed signature with the caller's id, so registering id 1 twice
        // reuses the same identifier rather than adding a new one.
        QCOMPARE(registrations[0].identifier, (HotKeyIdentifier { 0x54524C56, 1 }));

        QVERIFY(m_backend.press(second.keyCode, second.modifiers));
        QCOMPARE(m_log, QStringList { u"second"_s });
        // With the same combination for both rows, pressing the first would only fire the second
        // handler again, so the old combination is checked as gone only when the two differ.
        if (first != second) {
            QVERIFY(!m_backend.press(first.keyCode, first.modifiers));
        }
        // Replacing an id unregisters only what is actually registered, so the backend sees no
        // unregister call for an unknown registration.
        QCOMPARE(m_backend.invalidUnregisterCount(), 0);
    }

    void refusedRegistrationLeavesTheIdUnregistered()
    {
        auto &manager = HotKeyManager::shared();
        QVERIFY(manager.registerHotKey(&m_backend, optionCommandT, 1, logging(u"one"_s)));
        QVERIFY(manager.registerHotKey(&m_backend, commandF1, 2, logging(u"two"_s)));
        // The backend now refuses this combination, as if something else already held it.
        m_backend.takeCombination(controlShiftSpace.keyCode, controlShiftSpace.modifiers);

        // The refused registration for id 1 also removes the earlier id 1 registration of
        // optionCommandT, as the checks below show.
        QVERIFY(!manager.registerHotKey(&m_backend, controlShiftSpace, 1, logging(u"refused"_s)));
        // The taken combination lives in the shared backend, so it is released before later tests
        // try to register it.
        m_backend.releaseCombination(controlShiftSpace.keyCode, controlShiftSpace.modifiers);

        QVERIFY(!m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        // Even an event naming the id finds no handler left behind.
        m_backend.deliver({ HotKeyManager::signature, 1 });
        QCOMPARE(m_log, QStringList());
        // Other ids keep theirs.
        QVERIFY(m_backend.press(commandF1.keyCode, commandF1.modifiers));
        QCOMPARE(m_log, QStringList { u"two"_s });
        // Only id 2's registration remains with the backend.
        QCOMPARE(m_backend.registrations().size(), 1);
    }

    void extraModifierBitsAreRegisteredAsStored()
    {
        const KeyCombo combo { 17, 0x900 | 0x10000 };
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, combo, 1, logging(u"one"_s)));
        // The modifiers reach the backend exactly as given, extra bits included, with no masking.
        QCOMPARE(m_backend.registrations().value(0).modifiers, combo.modifiers);
    }

    void unregisterAllLeavesNoHandlerAndKeepsTheEventHandler()
    {
        auto &manager = HotKeyManager::shared();
        QVERIFY(manager.registerHotKey(&m_backend, optionCommandT, 1, logging(u"one"_s)));
        QVERIFY(manager.registerHotKey(&m_backend, commandF1, 2, logging(u"two"_s)));

        manager.unregisterAll(&m_backend);
        QVERIFY(m_backend.registrations().isEmpty());
        QVERIFY(!m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        m_backend.deliver({ HotKeyManager::signature, 1 });
        m_backend.deliver({ HotKeyManager::signature, 2 });
        QCOMPARE(m_log, QStringList());

        // On an empty registry it has nothing to do.
        manager.unregisterAll(&m_backend);
        QCOMPARE(m_backend.invalidUnregisterCount(), 0);

        // The handler installed before serves the new registration: a second
        // installation would run it twice.
        QVERIFY(manager.registerHotKey(&m_backend, optionCommandT, 1, logging(u"again"_s)));
        // Still 1 from the first test: the event handler stays installed after unregisterAll().
        QCOMPARE(m_backend.installCount(), 1);
        QVERIFY(m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        QCOMPARE(m_log, QStringList { u"again"_s });
    }

    void eventsAreMatchedByIdOnly_data()
    {
        QTest::addColumn<quint32>("signature");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("registered id") << HotKeyManager::signature << 1u << QStringList { u"one"_s };
        QTest::newRow("unknown id") << HotKeyManager::signature << 7u << QStringList();
        // An event carrying another signature still runs id 1's handler, because matching compares
        // the id alone.
        QTest::newRow("other signature") << 0x41424344u << 1u << QStringList { u"one"_s };
    }

    void eventsAreMatchedByIdOnly()
    {
        QFETCH(quint32, signature);
        QFETCH(quint32, id);
        QFETCH(QStringList, expected);
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, optionCommandT, 1, logging(u"one"_s)));
        m_backend.deliver({ signature, id });
        QCOMPARE(m_log, expected);
    }

    void handlerMayUnregisterItselfWhileRunning()
    {
        auto &manager = HotKeyManager::shared();
        const QString entry = u"ran to the end"_s;
        // The handler removes every registration, its own included, before logging; the logged
        // entry shows it ran to its end after removing itself.
        QVERIFY(manager.registerHotKey(&m_backend, optionCommandT, 1, [this, entry] {
            HotKeyManager::shared().unregisterAll(&m_backend);
            m_log.append(entry);
        }));
        QVERIFY(m_backend.press(optionCommandT.keyCode, optionCommandT.modifiers));
        QCOMPARE(m_log, QStringList { entry });
        QVERIFY(m_backend.registrations().isEmpty());
    }

    void withoutABackendNothingRegisters()
    {
        // With no backend, registration fails and nothing is recorded by the fake backend.
        const bool registered = HotKeyManager::shared().registerHotKey(nullptr, optionCommandT, 1, logging(u"one"_s));
        QVERIFY(!registered);
        QVERIFY(m_backend.registrations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(HotKeyManagerTest)
#include "tst_hotkeymanager.moc"
