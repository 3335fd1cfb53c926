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

constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers superShift = Qt::MetaModifier | Qt::ShiftModifier;

// X key codes and modifiers of the default Xvfb keymap.
constexpr xcb_keycode_t x11KeyT = 28;
constexpr quint16 x11CtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint16 capsLock = XCB_MOD_MASK_LOCK;
constexpr quint16 numLock = XCB_MOD_MASK_2;

const QString marker = u"marker"_s;

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

xcb_connection_t *qtConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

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
    return reply ? reply->mask & 0xFF : 0xFFFF;
}

// Another program on the same display.
class OtherClient
{
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) { }
    ~OtherClient() { xcb_disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(OtherClient)

    bool grab(xcb_keycode_t keycode, quint16 modifiers)
    {
        const auto cookie
            = xcb_grab_key_checked(m_connection, 0, rootOf(m_connection), modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    void ungrab(xcb_keycode_t keycode, quint16 modifiers)
    {
        xcb_ungrab_key(m_connection, keycode, rootOf(m_connection), modifiers);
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
        const auto *event = static_cast<const xcb_key_press_event_t *>(message);
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS && event->detail == m_keycode) {
            ++count;
        }
        return false;
    }

    int count = 0;

private:
    xcb_keycode_t m_keycode;
};

}

// The X11 hot keys, driven by synthetic key presses; every activation is
// logged by name. Whether a press fired nothing is told by a marker shortcut
// pressed after it: X delivers in order, so once the marker ran, everything
// before it has.
class X11HotKeysTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { qputenv("QT_QPA_PLATFORM", "xcb"); }

private:
    void registerMarker() { QVERIFY(m_backend.registerHotKey(marker, ctrlAlt | Qt::Key_M)); }

    // What fired for these xdotool key sequences.
    QStringList firedBy(const QStringList &sequences)
    {
        m_log.clear();
        for (const QString &sequence : sequences) {
            if (!xdotool({ u"key"_s, sequence })) {
                return { u"xdotool failed"_s };
            }
        }
        if (!xdotool({ u"key"_s, u"ctrl+alt+m"_s }) || !QTest::qWaitFor([this] { return m_log.contains(marker); }, 10000)) {
            return { u"the marker never fired"_s };
        }
        m_log.removeAll(marker);
        return m_log;
    }

    X11HotKeyBackend m_backend;
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QCOMPARE(modifierState(), 0);
        connect(&m_backend, &HotKeyBackend::activated, this, [this](const QString &name) { m_log.append(name); });
    }

    void init()
    {
        m_backend.unregisterAll();
        registerMarker();
    }

    void cleanupTestCase() { m_backend.unregisterAll(); }

    void firesForItsCombination_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<QString>("keys");
        QTest::newRow("ctrl alt") << (ctrlAlt | Qt::Key_T) << QStringList() << u"ctrl+alt+t"_s;
        QTest::newRow("num lock on") << (ctrlAlt | Qt::Key_T) << QStringList { u"Num_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("caps lock on") << (ctrlAlt | Qt::Key_T) << QStringList { u"Caps_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("both locks on") << (ctrlAlt | Qt::Key_T) << QStringList { u"Num_Lock"_s, u"Caps_Lock"_s } << u"ctrl+alt+t"_s;
        QTest::newRow("super shift") << (superShift | Qt::Key_T) << QStringList() << u"super+shift+t"_s;
        QTest::newRow("a modifier without a key ignored")
            << (ctrlAlt | Qt::GroupSwitchModifier | Qt::Key_T) << QStringList() << u"ctrl+alt+t"_s;
        // Num Lock off, the keypad's 1 types End: the key is the same.
        QTest::newRow("a keypad key") << (ctrlAlt | Qt::KeypadModifier | Qt::Key_1) << QStringList() << u"ctrl+alt+KP_End"_s;
        QTest::newRow("punctuation") << (ctrlAlt | Qt::Key_Slash) << QStringList() << u"ctrl+alt+slash"_s;
    }

    void firesForItsCombination()
    {
        QFETCH(QKeyCombination, combination);
        QFETCH(QStringList, locks);
        QFETCH(QString, keys);
        QVERIFY(m_backend.registerHotKey(u"translate"_s, combination));

        const auto unlock = qScopeGuard([&locks] {
            for (const QString &lock : locks) {
                xdotool({ u"key"_s, lock });
            }
        });
        for (const QString &lock : locks) {
            QVERIFY(xdotool({ u"key"_s, lock }));
        }
        QCOMPARE(modifierState() != 0, !locks.isEmpty());

        QCOMPARE(firedBy({ keys }), QStringList { u"translate"_s });
    }

    void otherModifiersDoNotFire()
    {
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        QCOMPARE(
            firedBy({ u"t"_s, u"ctrl+t"_s, u"alt+t"_s, u"ctrl+alt+shift+t"_s, u"super+ctrl+alt+t"_s, u"ctrl+alt+y"_s }), QStringList());
    }

    void holdingTheKeyFiresOnce()
    {
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        QVERIFY(QProcess::execute(u"xset"_s, { u"r"_s, u"on"_s, u"r"_s, u"rate"_s, u"100"_s, u"50"_s }) == 0);
        const auto defaultRate = qScopeGuard([] { QProcess::execute(u"xset"_s, { u"r"_s, u"rate"_s }); });
        PressCounter presses(x11KeyT);

        m_log.clear();
        QVERIFY(xdotool({ u"keydown"_s, u"ctrl+alt+t"_s, u"sleep"_s, u"0.5"_s, u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }));
        QCOMPARE(firedBy({}), QStringList { u"translate"_s });
        // The key did repeat, so the single firing is the backend's doing.
        QVERIFY2(presses.count > 1, qPrintable(u"presses seen: %1"_s.arg(presses.count)));
    }

    void releaseSeenByOurOwnKeyboardGrabEndsTheHold()
    {
        QWindow panel;
        panel.resize(200, 100);
        const QMetaObject::Connection showing = connect(&m_backend, &HotKeyBackend::activated, &panel, [&panel](const QString &name) {
            if (name == QLatin1String("translate")) {
                panel.show();
            }
        });
        const auto disconnect = qScopeGuard([&showing] { QObject::disconnect(showing); });
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        const auto release = qScopeGuard([] { xdotool({ u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }); });

        m_log.clear();
        QVERIFY(xdotool({ u"keydown"_s, u"ctrl+alt+t"_s }));
        QTRY_COMPARE_WITH_TIMEOUT(m_log, QStringList { u"translate"_s }, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.isExposed(), 10000);
        QVERIFY(panel.setKeyboardGrabEnabled(true));
        QVERIFY(xdotool({ u"keyup"_s, u"t"_s, u"keyup"_s, u"ctrl+alt"_s }));
        QVERIFY(panel.setKeyboardGrabEnabled(false));
        panel.hide();

        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });
    }

    void stopsAfterUnregisterAll()
    {
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        QVERIFY(m_backend.registerHotKey(u"other"_s, ctrlAlt | Qt::Key_U));
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s, u"ctrl+alt+u"_s }), (QStringList { u"translate"_s, u"other"_s }));

        m_backend.unregisterAll();
        registerMarker();
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s, u"ctrl+alt+u"_s }), QStringList());
        // Nothing of them stays grabbed.
        OtherClient other;
        QVERIFY(other.grab(x11KeyT, x11CtrlAlt));
    }

    // A name registered again gives up what it had; the same combination
    // again is no conflict with itself.
    void registeringANameAgainReplacesIt_data()
    {
        QTest::addColumn<QKeyCombination>("first");
        QTest::addColumn<QKeyCombination>("second");
        QTest::addColumn<QString>("secondKeys");
        QTest::newRow("another combination") << (ctrlAlt | Qt::Key_T) << (superShift | Qt::Key_Space) << u"super+shift+space"_s;
        QTest::newRow("the same combination") << (ctrlAlt | Qt::Key_T) << (ctrlAlt | Qt::Key_T) << u"ctrl+alt+t"_s;
    }

    void registeringANameAgainReplacesIt()
    {
        QFETCH(QKeyCombination, first);
        QFETCH(QKeyCombination, second);
        QFETCH(QString, secondKeys);
        QVERIFY(m_backend.registerHotKey(u"translate"_s, first));
        QVERIFY(m_backend.registerHotKey(u"translate"_s, second));
        QCOMPARE(firedBy({ secondKeys }), QStringList { u"translate"_s });
        if (first != second) {
            QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList());
        }
    }

    // Slots may change the registrations while the press is delivered.
    void aSlotMayUnregisterEverything()
    {
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        const QMetaObject::Connection unregistering = connect(&m_backend, &HotKeyBackend::activated, this, [this](const QString &name) {
            if (name == QLatin1String("translate")) {
                m_backend.unregisterAll();
                registerMarker();
            }
        });
        const auto disconnect = qScopeGuard([&unregistering] { QObject::disconnect(unregistering); });
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList());
    }

    void refusedWhileAnotherProgramHoldsIt_data()
    {
        QTest::addColumn<quint16>("heldModifiers");
        QTest::newRow("plain") << x11CtrlAlt;
        QTest::newRow("num lock variant") << quint16(x11CtrlAlt | numLock);
    }

    void refusedWhileAnotherProgramHoldsIt()
    {
        QFETCH(quint16, heldModifiers);
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_Y));
        QVERIFY(m_backend.registerHotKey(u"other"_s, ctrlAlt | Qt::Key_U));

        OtherClient other;
        QVERIFY(other.grab(x11KeyT, heldModifiers));
        QVERIFY(!m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));

        // The name's earlier combination is gone too; other names keep theirs.
        QCOMPARE(firedBy({ u"ctrl+alt+y"_s, u"ctrl+alt+u"_s }), QStringList { u"other"_s });

        // Nothing of the refused registration stays grabbed.
        other.ungrab(x11KeyT, heldModifiers);
        for (const quint16 locks : std::initializer_list<quint16> { 0, capsLock, numLock, capsLock | numLock }) {
            QVERIFY2(other.grab(x11KeyT, x11CtrlAlt | locks), qPrintable(u"locks 0x%1"_s.arg(locks, 0, 16)));
        }
    }

    void refusesWhatItCannotGrab_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::newRow("a combination registered under another name") << (ctrlAlt | Qt::Key_T);
        QTest::newRow("a key without a place") << (ctrlAlt | Qt::Key_Print);
        QTest::newRow("a keypad form the key has not") << (ctrlAlt | Qt::KeypadModifier | Qt::Key_T);
    }

    void refusesWhatItCannotGrab()
    {
        QFETCH(QKeyCombination, combination);
        QVERIFY(m_backend.registerHotKey(u"translate"_s, ctrlAlt | Qt::Key_T));
        QVERIFY(!m_backend.registerHotKey(u"refused"_s, combination));
        QCOMPARE(firedBy({ u"ctrl+alt+t"_s }), QStringList { u"translate"_s });
    }
};

QTEST_MAIN(X11HotKeysTest)
#include "tst_x11hotkeys.moc"
