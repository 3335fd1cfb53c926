import QtQuick
import QtTest

// TestCase's own tryCompare and tryVerify look again only every 50 ms,
// which adds up over a table of rows. These look every couple of
// milliseconds, so that a test waits about as long as the view does; the
// limits stay, and a failure names the test's line as TestCase's does.
TestCase {
    TestUtil {
        id: callers
    }

    function tryVerify(expression, timeout, message) {
        const deadline = Date.now() + (timeout || 5000);
        while (!expression() && Date.now() < deadline)
            wait(2);
        if (!qtest_results.verify(expression(), message === undefined ? "function returned false" : message, callers.callerFile(),
                                  callers.callerLine()))
            throw new Error("QtQuickTest::fail");
    }

    function tryCompare(object, property, value, timeout, message) {
        const deadline = Date.now() + (timeout || 5000);
        while (!qtest_compareInternal(object[property], value) && Date.now() < deadline)
            wait(2);
        const actual = object[property];
        if (!qtest_results.compare(qtest_compareInternal(actual, value), message === undefined ? "property " + property : message,
                                   qtest_results.stringify(actual), qtest_results.stringify(value), callers.callerFile(),
                                   callers.callerLine()))
            throw new Error("QtQuickTest::fail");
    }
}
