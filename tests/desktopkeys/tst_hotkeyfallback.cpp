/*
 * Tests LinuxHotKeys::chosen, which picks a hot-key backend from the services on the bus and hands
 * over from one to the next. Each test registers its test services on the session bus, passes
 * their names in LinuxHotKeys::Services, and watches the chosen backend's registrationFinished and
 * activated signals with QSignalSpy. registerHotKey returns at once and the outcome arrives later
 * as a signal. answerLimit bounds the wait on a silent service, and longer spy timeouts bound each
 * test. GNOME custom keybindings go into a GSettings memory backend handed in through Services and
 * are read back with the helpers below.
 */
#include "FakeGlobalShortcutsPortal.h"
#include "FakeKGlobalAccel.h"
#include "GnomeCustomKeybindings.h"
#include "GnomeKeybindingHotKeyBackend.h"
#include "LinuxHotKeys.h"
#include "ShortcutNotation.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <QSignalSpy>
#include <QTest>

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString name = u"translate-selection"_s;
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
// How long the backend waits on a service's answer; rows with a silent service take at least this
// long.
constexpr auto answerLimit = 1s;

using Behaviour = FakeGlobalShortcutsPortal::Behaviour;

// How the kglobalaccel service behaves in theNextRoadTakesOver; absent means none is started.
enum class KGlobalAccel {
    absent,
    // Takes the registration, but the action ends up holding no key, as
    // KF6's kglobalacceld has been seen to do.
    bindsNoKey,
};

// Where registration is expected to end: the portal, a GNOME custom keybinding, or refused, where
// finished reports false.
enum class Road {
    portal,
    gnomeKeybinding,
    refused,
};

// gsd-media-keys' name on a connection of its own: its running is all the
// probe asks.
class FakeMediaKeys
{
public:
    // Given to Services as the media-keys name, so the backend looks for this one rather than the
    // session's real daemon.
    static QString serviceName() { return QStringLiteral("org.tralvento.test.MediaKeys"); }

    // Owns the name on a connection of its own, separate from the sessionBus connection that the
    // backend is given.
    FakeMediaKeys() : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName()))
    {
        m_registered = m_connection.registerService(serviceName());
    }
    // Releases the name, then closes the private connection, leaving the bus as it was before.
    ~FakeMediaKeys()
    {
        m_connection.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(connectionName());
    }
    Q_DISABLE_COPY_MOVE(FakeMediaKeys)

    bool isRegistered() const { return m_registered; }

private:
    static QString connectionName() { return QStringLiteral("fake-media-keys"); }

    QDBusConnection m_connection;
    bool m_registered = false;
};

// Lets unique_ptr release a GSettings backend with g_object_unref instead of delete.
struct BackendUnref
{
    void operator()(GSettingsBackend *backend) const { g_object_unref(backend); }
};

// Reads one string key of the relocatable custom-keybinding entry at path on the given backend.
QString customString(GSettingsBackend *backend, const QString &path, const char *key)
{
    GSettings *entry = g_settings_new_with_backend_and_path(
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", backend, path.toUtf8().constData());
    gchar *value = g_settings_get_string(entry, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    g_object_unref(entry);
    return text;
}

// Reads the media-keys custom-keybindings array; it is NULL-terminated and freed here.
QStringList customPaths(GSettingsBackend *backend)
{
    GSettings *mediaKeys = g_settings_new_with_backend("org.gnome.settings-daemon.plugins.media-keys", backend);
    gchar **values = g_settings_get_strv(mediaKeys, "custom-keybindings");
    QStringList list;
    for (gchar **value = values; *value; ++value) {
        list.append(QString::fromUtf8(*value));
    }
    g_strfreev(values);
    g_object_unref(mediaKeys);
    return list;
}

}

// The Wayland session's shortcut, chosen from what the bus offers, against
// a stand-in portal, kglobalaccel and gsd-media-keys on the private session
// bus of scripts/test-session.sh (GNOME's keybindings in memory): the next
// service takes over where one is there but binds nothing.
class TestHotKeyFallback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every test needs the private bus; without it the whole class is skipped.
        if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
            QSKIP("needs the private session bus of scripts/test-session.sh");
        }
    }

    // viaPortal is true only when the portal really binds. Declining, binding nothing, never
    // answering and absence all end on kglobalaccel.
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
        // The fourth member is left default, so no media-keys service is named and the GNOME road
        // is not offered.
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName(), {} };

        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QSignalSpy activated(backend.get(), &HotKeyBackend::activated);
        // Answered once the bus has been asked, never inside the call.
        QVERIFY(backend->registerHotKey(name, ctrlAltT));
        QVERIFY(backend->isWaiting(name));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        // Argument 1 is the success flag: a single true signal, even when the portal failed and
        // kglobalaccel took over.
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QVERIFY(!backend->isWaiting(name));

        if (viaPortal) {
            QCOMPARE(backend->triggerDescription(name), u"Ctrl+Alt+T"_s);
            fakePortal->activate(name);
            QVERIFY(activated.wait(5000));
            // kglobalaccel was never asked to register once the portal had bound.
            QVERIFY(kglobalaccel.calls.filter(u"doRegister"_s).isEmpty());
            return;
        }
        // Registration went to kglobalaccel under the component and action names.
        QVERIFY(!kglobalaccel.calls.filter(u"doRegister tralvento,translate-selection"_s).isEmpty());
        // Retried, since the component lookup can come after the finished signal.
        QTRY_VERIFY(kglobalaccel.calls.contains(u"getComponent tralvento"_s));
        // Presses again until one arrives within 200 ms, as activations may be wired after success
        // is reported; gives up after 5 s.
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

    // Each road that refuses, binds nothing or stays silent hands over to the
    // next one the session offers; the last one's refusal is the user's.
    void theNextRoadTakesOver_data()
    {
        // gnome starts the media-keys service; road is where registration must end.
        QTest::addColumn<std::optional<Behaviour>>("portal"); // nullopt: none on the bus
        QTest::addColumn<KGlobalAccel>("kglobalaccel");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<Road>("road");

        // GNOME 43 with KDE's portal backend installed: the frontend hands
        // GlobalShortcuts to it, and it declines.
        QTest::newRow("declining portal, then custom keybinding")
            << std::optional(Behaviour::decline) << KGlobalAccel::absent << true << Road::gnomeKeybinding;
        QTest::newRow("silent portal, then custom keybinding")
            << std::optional(Behaviour::silent) << KGlobalAccel::absent << true << Road::gnomeKeybinding;
        QTest::newRow("portal binding nothing, then custom keybinding")
            << std::optional(Behaviour::bindsNothing) << KGlobalAccel::absent << true << Road::gnomeKeybinding;
        QTest::newRow("binding portal keeps it") << std::optional(Behaviour::bindShortcuts) << KGlobalAccel::absent << true << Road::portal;
        QTest::newRow("kglobalaccel binding no key, then custom keybinding")
            << std::optional<Behaviour>() << KGlobalAccel::bindsNoKey << true << Road::gnomeKeybinding;
        QTest::newRow("declining portal, kglobalaccel binding no key, then custom keybinding")
            << std::optional(Behaviour::decline) << KGlobalAccel::bindsNoKey << true << Road::gnomeKeybinding;
        QTest::newRow("kglobalaccel binding no key, nothing after")
            << std::optional<Behaviour>() << KGlobalAccel::bindsNoKey << false << Road::refused;
        QTest::newRow("declining portal, kglobalaccel binding no key, nothing after")
            << std::optional(Behaviour::decline) << KGlobalAccel::bindsNoKey << false << Road::refused;
    }

    void theNextRoadTakesOver()
    {
        QFETCH(std::optional<Behaviour>, portal);
        QFETCH(KGlobalAccel, kglobalaccel);
        QFETCH(bool, gnome);
        QFETCH(Road, road);
        // Only rows that reach GNOME's keybindings need its schemas.
        if (gnome && !GnomeKeybindingHotKeyBackend::isAvailable()) {
            QSKIP("needs GNOME's media-keys schemas (gnome-settings-daemon-common)");
        }

        std::unique_ptr<FakeGlobalShortcutsPortal> fakePortal;
        if (portal) {
            fakePortal = std::make_unique<FakeGlobalShortcutsPortal>(*portal);
            QVERIFY(fakePortal->isRegistered());
        }
        std::unique_ptr<FakeKGlobalAccel> fakeKGlobalAccel;
        if (kglobalaccel == KGlobalAccel::bindsNoKey) {
            fakeKGlobalAccel = std::make_unique<FakeKGlobalAccel>();
            QVERIFY(fakeKGlobalAccel->isRegistered());
            // An empty bindsInstead is how this row gets the bindsNoKey behaviour.
            fakeKGlobalAccel->bindsInstead = QList<int>();
        }
        std::unique_ptr<FakeMediaKeys> mediaKeys;
        if (gnome) {
            mediaKeys = std::make_unique<FakeMediaKeys>();
            QVERIFY(mediaKeys->isRegistered());
        }
        // A fresh memory backend per row, released by BackendUnref; entries the GNOME road writes
        // land here.
        const std::unique_ptr<GSettingsBackend, BackendUnref> settings(g_memory_settings_backend_new());
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName(), FakeMediaKeys::serviceName(), settings.get() };

        // A full program path, since the GNOME road stores it in the entry's command.
        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"/usr/bin/tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QVERIFY(backend->registerHotKey(name, ctrlAltT));
        QVERIFY(finished.wait(10000));
        // Once: the roads tried before the last are not the user's business.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        // Only the last road's outcome counts; success unless every road refused.
        QCOMPARE(finished.at(0).at(1).toBool(), road != Road::refused);
        QVERIFY(!backend->isWaiting(name));

        const QString ours = GnomeCustomKeybindings::pathFor(name);
        if (road == Road::gnomeKeybinding) {
            // Exactly one entry, ours, with the binding and quoted command.
            QCOMPARE(customPaths(settings.get()), QStringList { ours });
            QCOMPARE(customString(settings.get(), ours, "binding"), u"<Control><Alt>t"_s);
            QCOMPARE(customString(settings.get(), ours, "command"), u"'/usr/bin/tralvento' trigger"_s);
        } else {
            // Other roads leave the custom list empty, so no entry is written for roads that were
            // not used.
            QCOMPARE(customPaths(settings.get()), QStringList());
        }
        if (road == Road::portal) {
            QSignalSpy activated(backend.get(), &HotKeyBackend::activated);
            fakePortal->activate(name);
            QVERIFY(activated.wait(5000));
        }
        if (road == Road::refused) {
            // A refusal after every road reports the shared keys-taken message rather than an
            // earlier road's error.
            QCOMPARE(backend->problem(), HotKeyBackend::keysTakenProblem());
        }
        if (fakeKGlobalAccel) {
            // Asked, and not counted as bound.
            QVERIFY(!fakeKGlobalAccel->calls.filter(u"setShortcut tralvento,translate-selection"_s).isEmpty());
        }
    }

    // A service that starts after the program, while nothing is bound, is
    // picked up; the one in use coming back after a restart gets the
    // binding back. No binding is asked for again by the program itself.
    void servicesThatAppearLaterArePickedUp_data()
    {
        // true tests the portal, false kglobalaccel; presentAtStart says whether it runs before
        // the backend is chosen.
        QTest::addColumn<bool>("portal"); // else kglobalaccel
        QTest::addColumn<bool>("presentAtStart");

        QTest::newRow("kglobalaccel starts later") << false << false;
        QTest::newRow("kglobalaccel restarts") << false << true;
        QTest::newRow("portal starts later") << true << false;
        QTest::newRow("portal restarts") << true << true;
    }

    void servicesThatAppearLaterArePickedUp()
    {
        QFETCH(bool, portal);
        QFETCH(bool, presentAtStart);

        std::unique_ptr<FakeGlobalShortcutsPortal> fakePortal;
        std::unique_ptr<FakeKGlobalAccel> kglobalaccel;
        // Starts the row's service in the outer pointer so it can be dropped later; returns
        // whether its name was taken.
        const auto startService = [&] {
            if (portal) {
                fakePortal = std::make_unique<FakeGlobalShortcutsPortal>(Behaviour::bindShortcuts);
                return fakePortal->isRegistered();
            }
            kglobalaccel = std::make_unique<FakeKGlobalAccel>();
            return kglobalaccel->isRegistered();
        };
        const auto press = [&] {
            if (portal) {
                fakePortal->activate(name);
            } else {
                kglobalaccel->press(u"tralvento"_s, name);
            }
        };
        if (presentAtStart) {
            QVERIFY(startService());
        }
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName(), {} };
        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QSignalSpy activated(backend.get(), &HotKeyBackend::activated);
        // The result is not checked; the outcome is read from the finished signal.
        backend->registerHotKey(name, ctrlAltT);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        // Success only when the service was there at the start.
        QCOMPARE(finished.at(0).at(1).toBool(), presentAtStart);

        if (presentAtStart) {
            // Gone, as when KWin or the portal is restarted.
            if (portal) {
                fakePortal.reset();
            } else {
                kglobalaccel->quit();
                // kglobalaccel's going drops the shortcut at once.
                QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
                QCOMPARE(finished.at(1).at(1).toBool(), false);
                kglobalaccel.reset();
            }
            // Cleared so the checks below see only the re-registration.
            finished.clear();
        } else {
            finished.clear();
            // Lets the backend settle with nothing bound before the service appears.
            QTest::qWait(200);
        }
        QVERIFY(startService());
        // Re-registration comes from the backend noticing the service, not from another
        // registerHotKey call.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
        QCOMPARE(finished.constLast().at(0).toString(), name);
        QCOMPARE(finished.constLast().at(1).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                press();
                return activated.wait(200);
            }(),
            5000);
        QCOMPARE(activated.at(0).at(0).toString(), name);
        if (portal) {
            // The restarted portal's first call is a new session.
            QCOMPARE(fakePortal->calls.first(), u"CreateSession"_s);
        } else {
            QVERIFY(!kglobalaccel->calls.filter(u"setShortcut tralvento,translate-selection"_s).isEmpty());
        }
    }

    // With the binding in place, another service starting changes nothing.
    void aWorkingBindingStays()
    {
        FakeKGlobalAccel kglobalaccel;
        QVERIFY(kglobalaccel.isRegistered());
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName(), {} };
        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        backend->registerHotKey(name, ctrlAltT);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        // Bound through kglobalaccel, the only service up at this point.
        QCOMPARE(finished.at(0).at(1).toBool(), true);

        FakeGlobalShortcutsPortal fakePortal(Behaviour::bindShortcuts);
        QVERIFY(fakePortal.isRegistered());
        // Longer than the wait for a new service to settle.
        QTest::qWait(2500);
        QCOMPARE(finished.size(), 1);
        // The portal that started later was never called.
        QVERIFY(fakePortal.calls.isEmpty());
    }

    // KDE's portal says it bound keys that another program holds in
    // kglobalaccel: refused there, and by kglobalaccel after it.
    void keysHeldElsewhereAreRefused()
    {
        FakeGlobalShortcutsPortal fakePortal(Behaviour::kde);
        QVERIFY(fakePortal.isRegistered());
        FakeKGlobalAccel kglobalaccel;
        QVERIFY(kglobalaccel.isRegistered());
        // Marks Ctrl+Alt+T as held by another program, in kglobalaccel's key form.
        kglobalaccel.takenKeys.append(ShortcutNotation::kglobalaccelKey(ctrlAltT));
        const LinuxHotKeys::Services services { QDBusConnection::sessionBus(), FakeGlobalShortcutsPortal::serviceName(),
            FakeKGlobalAccel::serviceName(), {} };

        std::unique_ptr<HotKeyBackend> backend = LinuxHotKeys::chosen({ u"tralvento"_s, u"trigger"_s }, services, answerLimit);
        QSignalSpy finished(backend.get(), &HotKeyBackend::registrationFinished);
        QVERIFY(backend->registerHotKey(name, ctrlAltT));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        // The portal's claim of success is not trusted; the overall result is a refusal.
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY2(backend->problem().contains(u"Another program"_s), qPrintable(backend->problem()));
        // The portal was tried first, then kglobalaccel, whose first recorded call is the one
        // shown.
        QCOMPARE(fakePortal.calls.first(), u"CreateSession"_s);
        QCOMPARE(kglobalaccel.calls.first(), u"action 0xc000054"_s);
        // kglobalaccel also received setShortcut before the refusal.
        QVERIFY(!kglobalaccel.calls.filter(u"setShortcut"_s).isEmpty());
    }
};

// Runs without a GUI application object; the bus is the only outside need.
QTEST_GUILESS_MAIN(TestHotKeyFallback)
#include "tst_hotkeyfallback.moc"
