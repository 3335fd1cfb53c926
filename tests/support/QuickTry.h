/*
 * Polling counterparts of Qt Test's QTRY_VERIFY and QTRY_COMPARE: waitFor() checks a condition
 * every 2 ms while processing events, and the macros turn a timeout into an ordinary QVERIFY2 or
 * QCOMPARE failure, with 5000 ms when no limit is given.
 */
#pragma once

#include <QDeadlineTimer>
#include <QTest>

// QTRY_* look again only every 50 ms, which adds up over a table of rows.
// These look every couple of milliseconds, so that a test waits about as
// long as the code under it does; the limit stays as generous.
namespace QuickTry {

// The condition is checked before the deadline, so one already true returns at once and a zero
// timeout still evaluates it once; false comes back only after the limit passed with it false.
template<typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // qWait processes events, so timers and socket signals the condition depends on can fire
        // meanwhile.
        QTest::qWait(2);
    }
    return true;
}

}

// On timeout QVERIFY2 evaluates expr once more and, if it is still false, fails and returns from
// the test function with the message.
#define TRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                                                                   \
    do {                                                                                                                                   \
        if (!QuickTry::waitFor([&] { return bool(expr); }, timeout)) {                                                                     \
            QVERIFY2(expr, message);                                                                                                       \
        }                                                                                                                                  \
    } while (false)
#define TRY_VERIFY_WITH_TIMEOUT(expr, timeout) TRY_VERIFY2_WITH_TIMEOUT(expr, "still false at the time limit", timeout)
#define TRY_VERIFY2(expr, message) TRY_VERIFY2_WITH_TIMEOUT(expr, message, 5000)
#define TRY_VERIFY(expr) TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

// The wait's result is ignored: QCOMPARE always runs, evaluating both sides again, so a mismatch
// reports both values.
#define TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                                                \
    do {                                                                                                                                   \
        QuickTry::waitFor([&] { return (actual) == (expected); }, timeout);                                                                \
        QCOMPARE(actual, expected);                                                                                                        \
    } while (false)
#define TRY_COMPARE(actual, expected) TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
