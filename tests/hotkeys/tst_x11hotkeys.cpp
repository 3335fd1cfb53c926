/*
 * Drives the shared HotKeyManager through a real X11HotKeyBackend on an xcb display, pressing keys
 * with the xdotool program and watching which handlers run. Each test starts from init, which
 * unregisters everything the backend holds and registers a marker shortcut. firedBy then presses
 * key sequences followed by the marker and returns the handler log without the marker entries.
 * OtherClient opens a second X connection to hold grabs the way another program would, and
 * PressCounter watches raw key presses on Qt's own connection. The tests expect no modifier to be
 * latched at start, and scope guards restore lock keys, the repeat rate and held keys.
 */
#include "HotKeyManager.h"
#include "X11HotKeyBackend.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stored key codes and modifier bits as the registry takes them; the tests press keyT with t, keyY
// with y, keyM with m, commandOption with ctrl+alt and controlShift with super+shift.
constexpr quint32 keyT = 17;
constexpr quint32 keyY = 16;
constexpr quint32 keyM = 46;
constexpr quint32 commandOption = 0x900;
constexpr quint32 controlShift = 0x1200;

// X key codes and modifiers of the default Xvfb keymap.
constexpr xcb_keycode_t x11KeyT = 28;
// Core modifier masks for grabs made by OtherClient; the lock masks are combined with controlAlt
// to probe each lock variant of a grab.
constexpr quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint16 capsLock = XCB_MOD_MASK_LOCK;
constexpr quint16 numLock = XCB_MOD_MASK_2;

// Id of the marker shortcut, apart from ids 1 and 2, which the tests register.
constexpr quint32 markerId = 99;

// Runs xdotool synchronously and reports success only on exit code 0, so a program that cannot
// start also counts as a failure.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

// Qt's own X connection, which exists only under the xcb platform that initMain forces.
xcb_connection_t *qtConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Root window of the connection's first screen, where all key grabs here are placed.
xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The core modifier state of the keyboard now.
quint16 modifierState()
{
    xcb_connection_t *connection = qtConnection();
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, rootOf(connection)), nullptr), &std::free);
    // The low byte of the pointer query mask holds the modifier bits; a failed query yields
    // 0xFFFF, so it can never pass as no modifiers.
    return reply ? reply->mask & 0xFF : 0xFFFF;
}

// Another program on the same display.
class OtherClient
{
public:
    // Separate connection to the same display, so its grabs on the root window compete with the
    // backend's grabs.
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) { }
    ~OtherClient() { xcb_disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(OtherClient)

    bool grab(xcb_keycode_t keycode, quint16 modifiers)
    {
        // The checked request waits for the server's answer, so a combination that another client
        // has already grabbed shows up as an error and grab returns false.
        const auto cookie
            = xcb_grab_key_checked(m_connection, 0, rootOf(m_connection), modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    void ungrab(xcb_keycode_t keycode, quint16 modifiers)
    {
        xcb_ungrab_key(m_connection, keycode, rootOf(m_connection), modifiers);
        // Ungrab is unchecked and only buffered, so the flush sends it before the test carries on.
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
};

// Counts key presses of one key that reach this client. Filters installed
// later run first, so it sees presses before the backend takes them.
class PressCounter : public QAbstractNativeEventFilter
{
public:
    explicit PressCounter(xcb_keycode_t keycode) : m_keycode(keycode) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~PressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(PressCounter)

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        // response_type sits at the start of every XCB event, so it can be read through the key
        // press struct before the type is checked; masking 0x80 also counts events sent with
        // SendEvent.
        const auto *event = static_cast<const xcb_key_press_event_t *>(message);
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS && event->detail == m_keycode) {
            ++count;
        }
        // Returning false lets every event go on to the backend and Qt unchanged.
        return false;
    }

    int count = 0;

private:
    xcb_keycode_t m_keycode;
};

}

// The registry with the real X11 backend, driven by synthetic key presses.
// Whether a press fired nothing is told by a marker shortcut pressed after
// it: X delivers in order, so once the marker ran, everything before it has.
class X11HotKeysTest : public QObject
{
    Q_OBJECT

public:
    // Runs before QTEST_MAIN creates the application, so the xcb platform is used even if the
    // environment names another.
    static void initMain() { qputenv("QT_QPA_PLATFORM", "xcb"); }

private:
    // The returned handler appends entry to m_log when its hot key fires, which happens only while
    // the event loop runs.
    HotKeyManager::Handler logging(const QString &entry)
    {
        return [this, entry] { m_log.append(entry); };
    }

    void registerMarker()
    {
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyM, commandOption }, markerId, logging(u"marker"_s)));
    }

    // What fired for these xdotool key sequences.
    QStringList firedBy(const QStringList &sequences)
    {
        // QProcess::execute blocks without running the event loop, so no handler runs until
        // qWaitFor below; this clear drops only earlier entries, never those of these presses.
        m_log.clear();
        for (const QString &sequence : sequences) {
            if (!xdotool({ u"key"_s, sequence })) {
                return { u"xdotool failed"_s };
            }
        }
        // On a failed press or a marker that has not shown up within ten seconds, the returned
        // list names the cause, so the caller's comparison fails with a readable message.
        if (!xdotool({ u"key"_s, u"ctrl+alt+m"_s }) || !QTest::qWaitFor([this] { return m_log.contains(u"marker"_s); }, 10000)) {
            return { u"the marker never fired"_s };
        }
        // Example: sequences {t} for a ctrl+alt+t hot key log only marker, and an empty list comes
        // back.
        m_log.removeAll(u"marker"_s);
        return m_log;
    }

    X11HotKeyBackend m_backend;
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        // A lock or modifier already latched would break firesForItsCombination, which expects a
        // zero state when no lock is pressed.
        QCOMPARE(modifierState(), 0);
    }

    void init()
    {
        // Each test starts with only the marker registered, whatever the previous test left
        // behind.
        HotKeyManager::shared().unregisterAll(&m_backend);
        registerMarker();
    }

    void cleanupTestCase() { HotKeyManager::shared().unregisterAll(&m_backend); }

    void firesForItsCombination_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<QString>("keys");
        QTest::newRow("command option") << commandOption << QStringList() << u"ctrl+alt+t"_s;
        QTest::newRow("num lock on") << commandOption << QStringList { u"Num_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("caps lock on") << commandOption << QStringList { u"Caps_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("both locks on") << commandOption << QStringList { u"Num_Lock"_s, u"Caps_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("control shift") << controlShift << QStringList() << u"super+shift+t"_s;
        // A registration carrying an extra bit beyond the known modifiers must still fire on
        // ctrl+alt+t.
        QTest::newRow("unknown bits carried") << (commandOption | 0x10000) << QStringList() << u"ctrl+alt+t"_s;
    }

    void firesForItsCombination()
    {
        QFETCH(quint32, modifiers);
        QFETCH(QStringList, locks);
        QFETCH(QString, keys);
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyT, modifiers }, 1, logging(u"translate"_s)));

        // Lock keys toggle, so pressing each one again on the way out, even after a failed check,
        // turns it back off for later tests.
        const auto unlock = qScopeGuard([&locks] {
            for (const QString &lock : locks) {
                xdotool({ u"key"_s, lock });
            }
        });
        for (const QString &lock : locks) {
            QVERIFY(xdotool({ u"key"_s, lock }));
        }
        // Proves the locks really took effect, and that without them nothing is latched.
        QCOMPARE(modifierState() != 0, !locks.isEmpty());

        QCOMPARE(firedBy({ keys }), QStringList { u"translate"_s });
    }

    void otherModifiersDoNotFire()
    {
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyT, commandOption }, 1, logging(u"translate"_s)));
        QCOMPARE(
            firedBy({ u"t"_s, u"ctrl+t"_s, u"alt+t"_s, u"ctrl+alt+shift+t"_s, u"super+ctrl+alt+t"_s, u"ctrl+alt+y"_s }), QStringList());
    }

    void holdingTheKeyFiresOnce()
    {
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyT, commandOption }, 1, logging(u"translate"_s)));
        // Turns key repeat on with a 100 ms delay and 50 repeats a second, so holding for 0.5 s
        // yields about 20 repeated presses.
        QVERIFY(QProcess::execute(u"xset"_s, { u"r"_s, u"on"_s, u"r"_s, u"rate"_s, u"100"_s, u"50"_s }) == 0);
        // xset r rate without values returns the server to its default delay and rate.
        const auto defaultRate = qScopeGuard([] { QProcess::execute(u"xset"_s, { u"r"_s, u"rate"_s }); });
        PressCounter presses(x11KeyT);

        m_log.clear();
        // Holds the whole chord, then releases t before ctrl and alt, so the repeats all arrive
        // while ctrl and alt are down.
        QVERIFY(xdotool({ u"keydown"_s, u"ctrl+alt+t"_s, u"sleep"_s, u"0.5"_s, u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }));
        // Exactly one translate entry is expected despite the repeated presses.
        QCOMPARE(firedBy({}), QStringList { u"translate"_s });
        // The key did repeat, so the single firing is the backend's doing.
        QVERIFY2(presses.count > 1, qPrintable(u"presses seen: %1"_s.arg(presses.count)));
    }

    void releaseSeenByOurOwnKeyboardGrabEndsTheHold()
    {
        QWindow panel;
        panel.resize(200, 100);
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyT, commandOption }, 1, [this, &panel] {
            m_log.append(u"translate"_s);
            panel.show();
        }));
        // Releases the keys if a check returns early, so no key stays held into later tests.
        const auto release = qScopeGuard([] { xdotool({ u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }); });

        m_log.clear();
        QVERIFY(xdotool({ u"keydown"_s, u"ctrl+alt+t"_s }));
        // The keys are still down here; the handler has shown the panel.
        QTRY_COMPARE_WITH_TIMEOUT(m_log, QStringList { u"translate"_s }, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.isExposed(), 10000);
        // While the panel grabs the keyboard, the releases go to it instead of through the
        // backend's grab; the final check proves the backend still sees the hold end and fires on
        // the next press.
        QVERIFY(panel.setKeyboardGrabEnabled(true));
        QVERIFY(xdotool({ u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }));
        QVERIFY(panel.setKeyboardGrabEnabled(false));
        panel.hide();

        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });
    }

    void stopsAfterUnregisterAll()
    {
        QVERIFY(HotKeyManager::shared().registerHotKey(&m_backend, { keyT, commandOption }, 1, logging(u"translate"_s)));
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });

        // unregisterAll also drops the marker, so it is put back before firedBy needs it.
        HotKeyManager::shared().unregisterAll(&m_backend);
        registerMarker();
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList());
    }

    void refusedWhileAnotherProgramHoldsIt_data()
    {
        QTest::addColumn<quint16>("heldModifiers");
        QTest::newRow("plain") << controlAlt;
        // The other client holds only the num lock variant, yet the whole registration must still
        // be refused.
        QTest::newRow("num lock variant") << quint16(controlAlt | numLock);
    }

    void refusedWhileAnotherProgramHoldsIt()
    {
        QFETCH(quint16, heldModifiers);
        auto &manager = HotKeyManager::shared();
        QVERIFY(manager.registerHotKey(&m_backend, { keyY, commandOption }, 1, logging(u"translate"_s)));

        OtherClient other;
        QVERIFY(other.grab(x11KeyT, heldModifiers));
        // Re-registering id 1 on a combination that is held elsewhere fails.
        QVERIFY(!manager.registerHotKey(&m_backend, { keyT, commandOption }, 1, logging(u"refused"_s)));

        // The id's earlier combination is gone too.
        QCOMPARE(firedBy({ u"ctrl+alt+y"_s }), QStringList());

        // Nothing of the refused registration stays grabbed.
        other.ungrab(x11KeyT, heldModifiers);
        // X refuses a grab that another client holds, so all four lock variants can be grabbed
        // here only if the backend released every grab it made.
        for (const quint16 locks : std::initializer_list<quint16> { 0, capsLock, numLock, capsLock | numLock }) {
            QVERIFY2(other.grab(x11KeyT, controlAlt | locks), qPrintable(u"locks 0x%1"_s.arg(locks, 0, 16)));
        }
    }

    void refusesWhatItCannotGrab_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::newRow("a combination registered under another id") << keyT;
        QTest::newRow("a key code without an X key") << 0xFFFFu;
    }

    void refusesWhatItCannotGrab()
    {
        QFETCH(quint32, keyCode);
        auto &manager = HotKeyManager::shared();
        QVERIFY(manager.registerHotKey(&m_backend, { keyT, commandOption }, 1, logging(u"translate"_s)));
        // The refused registration uses id 2, so id 1's grab must survive it, as the following
        // press shows.
        QVERIFY(!manager.registerHotKey(&m_backend, { keyCode, commandOption }, 2, logging(u"refused"_s)));
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });
    }
};

QTEST_MAIN(X11HotKeysTest)
#include "tst_x11hotkeys.moc"
