/*
 * Tests two layers. Keysyms::keystroke is a pure function that turns a QKeyCombination into
 * ordered (keysym, pressed) transitions, and its rows need no bus. PortalKeyEvents sends those
 * transitions through a PortalKeyboardSession to a FakePortal; those rows skip without a session
 * bus. The focus check is a lambda over a local flag, so the test can move the focus mid-run.
 */
#include "FakePortal.h"
#include "Keysyms.h"
#include "PortalKeyEvents.h"
#include "PortalKeyboardSession.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;
using Transitions = QList<std::pair<int, bool>>;
using Answer = FakePortal::Answer;
using Access = KeyEvents::Access;

namespace {

constexpr int controlL = 0xffe3;
constexpr int shiftL = 0xffe1;
constexpr int altL = 0xffe9;

}

class TestPortalKeyEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keystrokes_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<Transitions>("expected");

        // Qt::Key_V is upper case, yet the expected keysym is 'v'.
        QTest::newRow("Ctrl+V sends a lower-case v") << QKeyCombination(
            Qt::ControlModifier, Qt::Key_V) << Transitions { { controlL, true }, { 'v', true }, { 'v', false }, { controlL, false } };
        // Modifiers go down in the order Control, Shift, Alt and come up in reverse.
        QTest::newRow("modifiers released in reverse")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_C)
            << Transitions { { controlL, true }, { shiftL, true }, { altL, true }, { 'c', true }, { 'c', false }, { altL, false },
                   { shiftL, false }, { controlL, false } };
        QTest::newRow("Return") << QKeyCombination(Qt::Key_Return) << Transitions { { 0xff0d, true }, { 0xff0d, false } };
        QTest::newRow("F5") << QKeyCombination(Qt::Key_F5) << Transitions { { 0xffc2, true }, { 0xffc2, false } };
        QTest::newRow("digit") << QKeyCombination(Qt::Key_1) << Transitions { { '1', true }, { '1', false } };
        QTest::newRow("Latin-1 letter") << QKeyCombination(Qt::Key_Udiaeresis) << Transitions { { 0xdc, true }, { 0xdc, false } };
        QTest::newRow("keypad digit") << QKeyCombination(Qt::KeypadModifier, Qt::Key_5)
                                      << Transitions { { 0xffb5, true }, { 0xffb5, false } };
        QTest::newRow("keypad arrow goes as the arrow")
            << QKeyCombination(Qt::KeypadModifier, Qt::Key_Left) << Transitions { { 0xff51, true }, { 0xff51, false } };
        // An unmapped key sends nothing at all, not even its modifiers.
        QTest::newRow("no keysym: nothing, not even the modifiers")
            << QKeyCombination(Qt::ControlModifier, Qt::Key_unknown) << Transitions {};
    }

    void keystrokes()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(Transitions, expected);
        QCOMPARE(Keysyms::keystroke(key), expected);
    }

    // The throwaway Shift a new session is warmed with goes only while our
    // own window has the focus, so that it never reaches another program.
    void throughThePortal_data()
    {
        QTest::addColumn<Answer>("start");
        QTest::addColumn<bool>("ownWindowFocused");
        QTest::addColumn<Access>("expected");

        QTest::newRow("granted, our window focused") << Answer::grant << true << Access::granted;
        QTest::newRow("granted, another program focused") << Answer::grant << false << Access::granted;
        QTest::newRow("declined") << Answer::cancel << true << Access::declined;
        QTest::newRow("refused") << Answer::fail << true << Access::unavailable;
        // At this layer an unanswered start counts as unavailable.
        QTest::newRow("never answered") << Answer::silent << true << Access::unavailable;
    }

    void throughThePortal()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus");
        }
        QFETCH(Answer, start);
        QFETCH(bool, ownWindowFocused);
        QFETCH(Access, expected);
        FakePortal portal(QStringLiteral("org.tralvento.test.KeyPortal"), 1);
        portal.startAnswer = start;
        PortalKeyboardSession session(
            QDBusConnection::sessionBus(), QStringLiteral("org.tralvento.test.KeyPortal"), { 2000ms, 300ms, 300ms });
        bool focused = ownWindowFocused;
        PortalKeyEvents keyEvents(session, {}, [&focused] { return focused; });

        QCOMPARE(QCoro::waitFor(keyEvents.prepareKeystrokes()), expected);
        keyEvents.postKeystroke(QKeyCombination(Qt::ControlModifier, Qt::Key_V));
        // Without access the posted paste must not reach the portal.
        if (expected != Access::granted) {
            QTest::qWait(100);
            QVERIFY(portal.keys.isEmpty());
            return;
        }
        const QList<FakePortal::Key> paste { { controlL, 1 }, { 'v', 1 }, { 'v', 0 }, { controlL, 0 } };
        const QList<FakePortal::Key> throwaway { { shiftL, 1 }, { shiftL, 0 } };
        // The throwaway Shift precedes the paste only when our window had the focus.
        QTRY_COMPARE(portal.keys, ownWindowFocused ? throwaway + paste : paste);

        // Once our window has the focus, the session's first ask sends it
        // there, and later asks do not.
        focused = true;
        for (int ask = 0; ask < 2; ++ask) {
            QCOMPARE(QCoro::waitFor(keyEvents.prepareKeystrokes()), Access::granted);
        }
        keyEvents.postKeystroke(QKeyCombination(Qt::ControlModifier, Qt::Key_V));
        QTRY_COMPARE(portal.keys, ownWindowFocused ? throwaway + paste + paste : paste + throwaway + paste);
    }
};

QTEST_GUILESS_MAIN(TestPortalKeyEvents)
#include "tst_portalkeyevents.moc"
