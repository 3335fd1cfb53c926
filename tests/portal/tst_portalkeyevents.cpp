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

        QTest::newRow("Ctrl+V sends a lower-case v") << QKeyCombination(Qt::ControlModifier, Qt::Key_V)
                                                     << Transitions { { controlL, true }, { 'v', true }, { 'v', false }, { controlL, false } };
        QTest::newRow("modifiers released in reverse")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_C)
            << Transitions { { controlL, true }, { shiftL, true }, { altL, true }, { 'c', true }, { 'c', false }, { altL, false },
                   { shiftL, false }, { controlL, false } };
        QTest::newRow("Return") << QKeyCombination(Qt::Key_Return) << Transitions { { 0xff0d, true }, { 0xff0d, false } };
        QTest::newRow("F5") << QKeyCombination(Qt::Key_F5) << Transitions { { 0xffc2, true }, { 0xffc2, false } };
        QTest::newRow("digit") << QKeyCombination(Qt::Key_1) << Transitions { { '1', true }, { '1', false } };
        QTest::newRow("Latin-1 letter") << QKeyCombination(Qt::Key_Udiaeresis) << Transitions { { 0xdc, true }, { 0xdc, false } };
        QTest::newRow("no keysym: nothing, not even the modifiers")
            << QKeyCombination(Qt::ControlModifier, Qt::Key_unknown) << Transitions {};
    }

    void keystrokes()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(Transitions, expected);
        QCOMPARE(Keysyms::keystroke(key), expected);
    }

    void throughThePortal_data()
    {
        QTest::addColumn<Answer>("start");
        QTest::addColumn<Access>("expected");

        QTest::newRow("granted") << Answer::grant << Access::granted;
        QTest::newRow("declined") << Answer::cancel << Access::declined;
        QTest::newRow("refused") << Answer::fail << Access::unavailable;
        QTest::newRow("never answered") << Answer::silent << Access::unavailable;
    }

    void throughThePortal()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus");
        }
        QFETCH(Answer, start);
        QFETCH(Access, expected);
        FakePortal portal(QStringLiteral("org.tralvento.test.KeyPortal"), 1);
        portal.startAnswer = start;
        PortalKeyboardSession session(QDBusConnection::sessionBus(), QStringLiteral("org.tralvento.test.KeyPortal"), { 2000ms, 300ms, 300ms });
        PortalKeyEvents keyEvents(session);

        QCOMPARE(QCoro::waitFor(keyEvents.prepareKeystrokes()), expected);
        keyEvents.postKeystroke(QKeyCombination(Qt::ControlModifier, Qt::Key_V));
        if (expected != Access::granted) {
            QTest::qWait(100);
            QVERIFY(portal.keys.isEmpty());
            return;
        }
        // After the throwaway Shift the session starts with.
        const QList<FakePortal::Key> keys { { shiftL, 1 }, { shiftL, 0 }, { controlL, 1 }, { 'v', 1 }, { 'v', 0 }, { controlL, 0 } };
        QTRY_COMPARE(portal.keys, keys);
    }
};

QTEST_GUILESS_MAIN(TestPortalKeyEvents)
#include "tst_portalkeyevents.moc"
