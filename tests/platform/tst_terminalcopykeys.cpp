/*
 * Tests two free functions. accessibleTerminalCopyKeys places the focused program in NotATerminal,
 * ControlShift or NoSafeKeys from its accessibility-bus name and whether its focused object has
 * the terminal role. keystrokeFor maps a keystroke according to that class and returns nullopt
 * when nothing is to be sent. Each _data slot fills rows that QTest feeds to its matching test
 * slot, and the two parts share no state.
 */
#include "TerminalCopyKeys.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTerminalCopyKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromAccessibility_data();
    void fromAccessibility();
    void keystrokeSent_data();
    void keystrokeSent();
};

// On Wayland a terminal is known by its name on the accessibility bus, from
// the same list as X11's window classes, or by its focused object's role.
void TestTerminalCopyKeys::fromAccessibility_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<bool>("terminalRole");
    QTest::addColumn<TerminalCopyKeys>("expected");

    QTest::newRow("GNOME Terminal's server") << u"gnome-terminal-server"_s << true << TerminalCopyKeys::ControlShift;
    // Expected to match despite the leading space and the capital letter.
    QTest::newRow("Konsole, named as shown") << u" Konsole"_s << false << TerminalCopyKeys::ControlShift;
    // A reverse-domain application id is expected to be recognised as a terminal too.
    QTest::newRow("reverse-domain name") << u"org.wezfurlong.wezterm"_s << false << TerminalCopyKeys::ControlShift;
    QTest::newRow("unknown program, terminal role") << u"gnome-builder"_s << true << TerminalCopyKeys::ControlShift;
    // With no name at all the terminal role alone is enough for ControlShift.
    QTest::newRow("unnamed, terminal role") << QString() << true << TerminalCopyKeys::ControlShift;
    // xterm's Ctrl+Shift+C interrupts as well: its name decides over the role.
    QTest::newRow("xterm with the role") << u"xterm"_s << true << TerminalCopyKeys::NoSafeKeys;
    // Without the role, a name from the rxvt family alone gives NoSafeKeys.
    QTest::newRow("rxvt variant") << u"urxvt-unicode"_s << false << TerminalCopyKeys::NoSafeKeys;
    QTest::newRow("text editor") << u"gedit"_s << false << TerminalCopyKeys::NotATerminal;
    // Neither a known name nor the role gives NotATerminal.
    QTest::newRow("unnamed") << QString() << false << TerminalCopyKeys::NotATerminal;
}

void TestTerminalCopyKeys::fromAccessibility()
{
    QFETCH(QString, applicationName);
    QFETCH(bool, terminalRole);
    QFETCH(TerminalCopyKeys, expected);

    // The function takes only the name and the role, so these rows need no accessibility bus.
    QCOMPARE(accessibleTerminalCopyKeys(applicationName, terminalRole), expected);
}

void TestTerminalCopyKeys::keystrokeSent_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<TerminalCopyKeys>("copyKeys");
    QTest::addColumn<std::optional<QKeyCombination>>("expected");

    const QKeyCombination ctrlC(Qt::ControlModifier, Qt::Key_C);
    const QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);
    const QKeyCombination ctrlShiftC(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C);
    const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
    using Sent = std::optional<QKeyCombination>;

    QTest::newRow("copy, not a terminal") << ctrlC << TerminalCopyKeys::NotATerminal << Sent(ctrlC);
    QTest::newRow("paste, not a terminal") << ctrlV << TerminalCopyKeys::NotATerminal << Sent(ctrlV);
    // For ControlShift, Shift is added to Ctrl+C and Ctrl+V, the keys terminals use for copy and
    // paste.
    QTest::newRow("copy, terminal") << ctrlC << TerminalCopyKeys::ControlShift << Sent(ctrlShiftC);
    QTest::newRow("paste, terminal") << ctrlV << TerminalCopyKeys::ControlShift << Sent(ctrlShiftV);
    // For NoSafeKeys the copy and paste keys become nullopt: nothing is sent rather than a key
    // that could interrupt.
    QTest::newRow("copy, xterm") << ctrlC << TerminalCopyKeys::NoSafeKeys << Sent();
    QTest::newRow("paste, xterm") << ctrlV << TerminalCopyKeys::NoSafeKeys << Sent();
    // Only the copy and paste keys are changed.
    QTest::newRow("terminal's own paste key") << ctrlShiftV << TerminalCopyKeys::ControlShift << Sent(ctrlShiftV);
    // Other Ctrl keys pass through unchanged, even in a terminal.
    QTest::newRow("Ctrl+A, terminal") << QKeyCombination(Qt::ControlModifier, Qt::Key_A) << TerminalCopyKeys::ControlShift
                                      << Sent(QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    // For NoSafeKeys, keys without Ctrl, such as plain c, Alt+V and Return, are sent unchanged.
    QTest::newRow("typed c, xterm") << QKeyCombination(Qt::Key_C) << TerminalCopyKeys::NoSafeKeys << Sent(QKeyCombination(Qt::Key_C));
    QTest::newRow("Alt+V, xterm") << QKeyCombination(Qt::AltModifier, Qt::Key_V) << TerminalCopyKeys::NoSafeKeys
                                  << Sent(QKeyCombination(Qt::AltModifier, Qt::Key_V));
    QTest::newRow("Return, xterm") << QKeyCombination(Qt::Key_Return) << TerminalCopyKeys::NoSafeKeys
                                   << Sent(QKeyCombination(Qt::Key_Return));
}

void TestTerminalCopyKeys::keystrokeSent()
{
    QFETCH(QKeyCombination, key);
    QFETCH(TerminalCopyKeys, copyKeys);
    QFETCH(std::optional<QKeyCombination>, expected);

    // keystrokeFor takes the class through a callable rather than as a value. The lambda here
    // simply returns the row's class.
    QCOMPARE(keystrokeFor(key, [copyKeys] { return copyKeys; }), expected);
}

QTEST_GUILESS_MAIN(TestTerminalCopyKeys)
#include "tst_terminalcopykeys.moc"
