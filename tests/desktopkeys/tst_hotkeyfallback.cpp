#include "FakeGlobalShortcutsPortal.h"
#include "FakeKGlobalAccel.h"
#include "LinuxHotKeys.h"
#include "ShortcutNotation.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString name = u"translate-selection"_s;
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
constexpr auto answerLimit = 1s;

using Behaviour = FakeGlobalShortcutsPortal::Behaviour;

}

// The Wayland session's shortcut, chosen from what the bus offers, against
// a stand-in portal and kglobalaccel on the private session bus of
// scripts/test-session.sh: kglobalaccel takes over where the portal is
// there but binds nothing.
class TestHotKeyFallback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
            QSKIP("needs the private session bus of scripts/test-session.sh");
        }
    }

    void kglobalaccelTakesOverFromAPortalThatCannotBind_data()
    {
        QTest::addColumn<std::optional<Behaviour>>("portal"); // nullopt: none on the bus
        QTest::addColumn<bool>("viaPortal");

        QTest::newRow("portal binds") << std::optional(Behaviour::kde) << true;
        QTest::newRow("portal declines") << std::optional(Behaviour::decline) << false;
        QTest::newRow("portal binds nothing") << std::optional(Behaviour::bindsNothing) << false;
        QTest::newRow("portal never answers") << std::optional(Behaviour::silent) << false;
        QTest::newRow("no portal") << std::optional<Behaviour>() << false;
    }

    void kglobalaccelTakesOverFromAPortalThatCannotBind()
    {
        QFETCH(std::optional<Behaviour>, portal);
        QFETCH(bool, viaPortal);

        std::unique_ptr<FakeGlobalShortcutsPortal> fakePortal;
        if (portal) {
            fakePortal = std::make_unique<FakeGlobalShortcutsPortal>(*portal);
            QVERIFY(fakePortal->isRegistered());
        }
        FakeKGlobalAccel kglobalaccel;
        QVERIFY(kglobalaccel.isRegistered());
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName() };

        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QSignalSpy activated(backend.get(), &HotKeyBackend::activated);
        // Answered once the bus has been asked, never inside the call.
        QVERIFY(backend->registerHotKey(name, ctrlAltT));
        QVERIFY(backend->isWaiting(name));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QVERIFY(!backend->isWaiting(name));

        if (viaPortal) {
            QCOMPARE(backend->triggerDescription(name), u"Ctrl+Alt+T"_s);
            fakePortal->activate(name);
            QVERIFY(activated.wait(5000));
            QVERIFY(kglobalaccel.calls.filter(u"doRegister"_s).isEmpty());
            return;
        }
        QVERIFY(!kglobalaccel.calls.filter(u"doRegister tralvento,translate-selection"_s).isEmpty());
        QTRY_VERIFY(kglobalaccel.calls.contains(u"getComponent tralvento"_s));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                kglobalaccel.press(u"tralvento"_s, name);
                return activated.wait(200);
            }(),
            5000);
        QCOMPARE(activated.at(0).at(0).toString(), name);
        if (fakePortal) {
            // Presses through the portal's session are no longer taken.
            activated.clear();
            fakePortal->activate(name);
            QTest::qWait(300);
            QCOMPARE(activated.size(), 0);
        }
    }

    // KDE's portal says it bound keys that another program holds in
    // kglobalaccel: refused there, and by kglobalaccel after it.
    void keysHeldElsewhereAreRefused()
    {
        FakeGlobalShortcutsPortal fakePortal(Behaviour::kde);
        QVERIFY(fakePortal.isRegistered());
        FakeKGlobalAccel kglobalaccel;
        QVERIFY(kglobalaccel.isRegistered());
        kglobalaccel.takenKeys.append(ShortcutNotation::kglobalaccelKey(ctrlAltT));
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName() };

        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QVERIFY(backend->registerHotKey(name, ctrlAltT));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY2(backend->problem().contains(u"Another program"_s), qPrintable(backend->problem()));
        QCOMPARE(fakePortal.calls.first(), u"CreateSession"_s);
        QCOMPARE(kglobalaccel.calls.first(), u"action 0xc000054"_s);
        QVERIFY(!kglobalaccel.calls.filter(u"setShortcut"_s).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHotKeyFallback)
#include "tst_hotkeyfallback.moc"
