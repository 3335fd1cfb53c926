#include "FakeHotKeyBackend.h"
#include "FallbackHotKeyBackend.h"

#include <QCoroTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString name = u"translate-selection"_s;
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
// How long the backend waits for an answer from a service that is not the last. The tests wait
// twice as long to show that no time-out fired.
constexpr auto answerLimit = 150ms;

using Make = FallbackHotKeyBackend::Make;

// What the first service does with the registration.
enum class First {
    binds,
    refusesAtOnce,
    refusesLater,
    neverAnswers,
    // Binds, then the desktop drops it (a portal session closed).
    dropsLater,
};

// Hands back makes only after a single-shot QTimer, awaited through QCoro, has fired. Even at 0 ms
// the list arrives only once the event loop runs, so a registerHotKey call made straight after
// construction finds no service.
QCoro::Task<QList<Make>> after(std::chrono::milliseconds delay, QList<Make> makes)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return makes;
}

}

// The shortcut services tried in turn, against in-memory stand-ins.
class TestFallbackHotKeys : public QObject
{
    Q_OBJECT

private:
    // A QPointer clears itself when the fake is destroyed. That is how the test sees the backend
    // release the first service (QTRY_VERIFY(!m_first)).
    QPointer<FakeHotKeyBackend> m_first;
    QPointer<FakeHotKeyBackend> m_second;
    // Counts factory calls, to show the second service is built only when the first has failed.
    int m_made = 0;

    // Makes the stand-ins when the backend asks for them, as the real
    // services are.
    QList<Make> makes(const std::function<void(FakeHotKeyBackend &)> &setUpFirst, int count = 2)
    {
        // setUpFirst configures the fake before ownership passes to the backend as a
        // unique_ptr<HotKeyBackend>. m_first keeps only a watching pointer.
        QList<Make> result {
            [this, setUpFirst] {
                ++m_made;
                auto backend = std::make_unique<FakeHotKeyBackend>();
                setUpFirst(*backend);
                m_first = backend.get();
                return std::unique_ptr<HotKeyBackend>(std::move(backend));
            },
        };
        // A count of 1 supplies only the first factory, which then is the last service and has no
        // time limit.
        if (count > 1) {
            result.append([this] {
                ++m_made;
                auto backend = std::make_unique<FakeHotKeyBackend>();
                m_second = backend.get();
                return std::unique_ptr<HotKeyBackend>(std::move(backend));
            });
        }
        return result;
    }

private Q_SLOTS:
    void init()
    {
        m_first.clear();
        m_second.clear();
        m_made = 0;
    }

    void movesOnWhenTheFirstCannotBind_data()
    {
        QTest::addColumn<First>("first");
        QTest::addColumn<bool>("movesOn");

        QTest::newRow("binds") << First::binds << false;
        QTest::newRow("refuses at once") << First::refusesAtOnce << true;
        QTest::newRow("refuses later") << First::refusesLater << true;
        QTest::newRow("never answers") << First::neverAnswers << true;
        QTest::newRow("drops it later") << First::dropsLater << true;
    }

    void movesOnWhenTheFirstCannotBind()
    {
        QFETCH(First, first);
        QFETCH(bool, movesOn);

        // Every case except refusesAtOnce sets answersLater. refusesAtOnce instead takes ctrlAltT
        // in advance, so the first fake meets the registration with the combination already taken.
        FallbackHotKeyBackend backend(after(0ms, makes([first](FakeHotKeyBackend &fake) {
            fake.answersLater = first != First::refusesAtOnce;
            if (first == First::refusesAtOnce) {
                fake.takeCombination(ctrlAltT);
            }
        })),
            answerLimit);
        QSignalSpy finished(&backend, &HotKeyBackend::registrationFinished);
        QSignalSpy activated(&backend, &HotKeyBackend::activated);
        QVERIFY(backend.registerHotKey(name, ctrlAltT));
        QVERIFY(backend.isWaiting(name));
        // The services are built only after after()'s timer fires, so poll until the first factory
        // has run.
        QTRY_VERIFY(m_made > 0);

        if (first == First::binds || first == First::dropsLater) {
            QTRY_VERIFY(m_first->isWaiting(name));
            QVERIFY(m_first->answer(name, true));
            // registrationFinished carries the name and a success flag, which is argument 1.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.at(0).at(1).toBool(), true);
            // Cleared so that the later count sees only the answer that follows the first
            // service's success.
            finished.clear();
            if (first == First::dropsLater) {
                // A false answer after a true one models a binding the desktop withdrew. The
                // backend is expected to treat it as a failure and move on.
                Q_EMIT m_first->registrationFinished(name, false);
            }
        } else if (first == First::refusesLater) {
            QTRY_VERIFY(m_first->isWaiting(name));
            QVERIFY(m_first->answer(name, false));
        }

        // Bound by the first service: a press is delivered through the backend. Waiting past twice
        // answerLimit without a second factory call shows that no time-out moves on.
        if (!movesOn) {
            QVERIFY(m_first->press(ctrlAltT));
            QCOMPARE(activated.size(), 1);
            QVERIFY(!backend.isWaiting(name));
            QTest::qWait(int(answerLimit.count()) * 2);
            QCOMPARE(m_made, 1);
            return;
        }
        // In the neverAnswers case only answerLimit expiring brings this answer. The 5 s limit is
        // margin for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 5000);
        QCOMPARE(finished.at(0).at(0).toString(), name);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QVERIFY(!backend.isWaiting(name));
        QVERIFY(m_second);
        QCOMPARE(backend.current(), m_second.data());
        // The first is let go of: nothing of it is registered or delivered.
        QTRY_VERIFY(!m_first);
        QVERIFY(m_second->press(ctrlAltT));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), name);
        // Later registrations go to the second only.
        QVERIFY(backend.registerHotKey(name, QKeyCombination(Qt::MetaModifier, Qt::Key_F5)));
        QCOMPARE(m_second->registrations().size(), 1);
        QCOMPARE(m_second->registrations().at(0).combination, QKeyCombination(Qt::MetaModifier, Qt::Key_F5));
        QCOMPARE(m_made, 2);
    }

    // Without another service the refusal stands, with its reason.
    void theLastServicesAnswerIsFinal()
    {
        // Only one service, which answers later, so it is the last and its answer is not timed.
        FallbackHotKeyBackend backend(after(0ms, makes([](FakeHotKeyBackend &fake) { fake.answersLater = true; }, 1)), answerLimit);
        QSignalSpy finished(&backend, &HotKeyBackend::registrationFinished);
        QVERIFY(backend.registerHotKey(name, ctrlAltT));
        QTRY_VERIFY(m_first && m_first->isWaiting(name));
        // No time limit on the last one: a desktop may ask the user.
        QTest::qWait(int(answerLimit.count()) * 2);
        QVERIFY(backend.isWaiting(name));
        QVERIFY(m_first->answer(name, false));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!backend.isWaiting(name));
        QCOMPARE(m_made, 1);

        // With the combination taken and answersLater off, the refusal comes at once:
        // registerHotKey returns false and nothing is left waiting.
        m_first->takeCombination(ctrlAltT);
        m_first->answersLater = false;
        QVERIFY(!backend.registerHotKey(name, ctrlAltT));
        QVERIFY(!backend.isWaiting(name));
    }

    // What the session offers is learnt later: until then registrations
    // wait, and they are answered once it is known.
    void registrationsWaitForTheServices_data()
    {
        QTest::addColumn<int>("services");
        QTest::addColumn<bool>("registered");

        QTest::newRow("one service") << 1 << true;
        QTest::newRow("none at all") << 0 << false;
    }

    void registrationsWaitForTheServices()
    {
        QFETCH(int, services);
        QFETCH(bool, registered);

        // With 0 services the list is empty. After 50 ms the backend learns that nothing is
        // offered, answers the waiting registration with false, and canRegister turns false.
        FallbackHotKeyBackend backend(after(50ms, services ? makes([](FakeHotKeyBackend &) {}, services) : QList<Make>()), answerLimit);
        QSignalSpy finished(&backend, &HotKeyBackend::registrationFinished);
        // Before the services are known the backend still reports that it can register.
        QVERIFY(backend.canRegister());
        QVERIFY(backend.registerHotKey(name, ctrlAltT));
        QVERIFY(backend.isWaiting(name));
        // No service is current during the 50 ms before the list arrives.
        QVERIFY(!backend.current());
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 5000);
        QCOMPARE(finished.at(0).at(1).toBool(), registered);
        QVERIFY(!backend.isWaiting(name));
        QCOMPARE(backend.canRegister(), registered);
        if (registered) {
            QSignalSpy activated(&backend, &HotKeyBackend::activated);
            QVERIFY(m_first->press(ctrlAltT));
            QCOMPARE(activated.size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestFallbackHotKeys)
#include "tst_fallbackhotkeys.moc"
