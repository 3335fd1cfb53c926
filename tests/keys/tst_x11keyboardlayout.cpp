/*
 * Integration tests of X11KeyboardLayout and KeyCombo against a running X server. Each row
 * switches the server keymap with setxkbmap, then checks the character or display name found for a
 * stored key code. setLayout skips the switch when the arguments repeat, and lockGroup changes the
 * active XKB group through XCB. main forces the xcb platform so these calls reach the server.
 */
#include "KeyCombo.h"
#include "X11KeyboardLayout.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

// The XKB protocol header names a member after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

using namespace Qt::StringLiterals;

// The characters of keys in the X server's real keymap, switched with
// setxkbmap as a user would.
class TestX11KeyboardLayout : public QObject
{
    Q_OBJECT

private:
    void setLayout(const QStringList &arguments)
    {
        // Compiling a keymap takes a while; rows share a layout where they can.
        if (arguments == m_current)
            return;
        m_current = arguments;
        QProcess process;
        // setxkbmap is looked up on PATH. waitForFinished uses its default 30 second limit, and a
        // nonzero exit fails the row.
        process.start(u"setxkbmap"_s, arguments);
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
    }

    static void lockGroup(quint8 group)
    {
        // The test's own X connection, available only on the xcb platform that main forces.
        auto *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        // Locks the core keyboard's group to group (lockGroup is 1). Modifier locks and latches
        // are left untouched because their affect masks are 0.
        const auto cookie = xcb_xkb_latch_lock_state_checked(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        // The checked request reports failure through a heap-allocated error that the caller owns.
        // It is freed at once, and only whether it was null is tested.
        xcb_generic_error_t *error = xcb_request_check(connection, cookie);
        std::free(error);
        QVERIFY(!error);
    }

    // Built once in initTestCase and reused by every row. The group rows show that it reads the
    // group in effect at each call.
    std::unique_ptr<X11KeyboardLayout> m_layout;
    // Last setxkbmap arguments. It starts empty, so the first setLayout call always runs.
    QStringList m_current;

private Q_SLOTS:
    void initTestCase()
    {
        // Every later check needs an X connection, so a failure here stops the whole run on any
        // other platform.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        m_layout = std::make_unique<X11KeyboardLayout>();
    }

    // Leaves the server on the plain us layout, whatever the last row set.
    void cleanupTestCase() { setLayout({ u"us"_s }); }

    void keyNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("us: Z position") << u"us"_s << 6u << u"Z"_s;
        QTest::newRow("us: Y position") << u"us"_s << 16u << u"Y"_s;
        QTest::newRow("us: grave") << u"us"_s << 50u << u"`"_s;
        QTest::newRow("us: keypad multiply") << u"us"_s << 67u << u"*"_s;
        QTest::newRow("de: Z position") << u"de"_s << 6u << u"Y"_s;
        QTest::newRow("de: Y position") << u"de"_s << 16u << u"Z"_s;
        // Names are upper-cased in full, so the German sharp s becomes the two letters SS.
        QTest::newRow("de: sharp s, fully upper-cased") << u"de"_s << 27u << u"SS"_s;
        QTest::newRow("de: umlaut") << u"de"_s << 41u << u"Ö"_s;
        QTest::newRow("de: ISO key") << u"de"_s << 10u << u"<"_s;
        // Keys with no printable name fall back to # plus the stored code. These include dead
        // keys, Menu, F13, keypad Enter's control character, left Ctrl, the unmapped 52 and codes
        // above 16 bits.
        QTest::newRow("de: dead circumflex") << u"de"_s << 50u << u"#50"_s;
        QTest::newRow("de: dead acute") << u"de"_s << 24u << u"#24"_s;
        QTest::newRow("fr: A position") << u"fr"_s << 0u << u"Q"_s;
        QTest::newRow("menu key") << u"us"_s << 110u << u"#110"_s;
        QTest::newRow("F13") << u"us"_s << 105u << u"#105"_s;
        QTest::newRow("keypad Enter, a control character") << u"us"_s << 76u << u"#76"_s;
        QTest::newRow("left Ctrl") << u"us"_s << 55u << u"#55"_s;
        QTest::newRow("unmapped code") << u"us"_s << 52u << u"#52"_s;
        QTest::newRow("beyond 16 bits") << u"us"_s << 65536u << u"#65536"_s;
    }
    void keyNames()
    {
        QFETCH(QString, layout);
        QFETCH(quint32, keyCode);
        QFETCH(QString, name);
        setLayout({ layout });
        QCOMPARE(KeyCombo::keyName(keyCode, m_layout.get()), name);
    }

    void defaultShortcutSymbols()
    {
        setLayout({ u"us"_s });
        // 0x900 yields Ctrl, Alt and the key. 0x1B00 adds Shift and Super, listed in the order
        // Ctrl, Alt, Shift, Super, with the key name last.
        QCOMPARE((KeyCombo { 17, 0x900 }.symbols(m_layout.get())), (QStringList { u"Ctrl"_s, u"Alt"_s, u"T"_s }));
        QCOMPARE((KeyCombo { 0, 0x1B00 }.symbols(m_layout.get())), (QStringList { u"Ctrl"_s, u"Alt"_s, u"Shift"_s, u"Super"_s, u"A"_s }));
    }

    // The layout consulted is the one in effect now, not the first of the
    // list, unless it has no Latin letters: then the Latin one.
    void followsTheActiveGroup_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // first and second are the characters before and after locking group 1. us,ru gives t in
        // both because ru has no Latin letters, and ru,de gives the de letter y in both.
        QTest::newRow("us, de") << u"us,de"_s << 6u << u"z"_s << u"y"_s;
        QTest::newRow("de, us") << u"de,us"_s << 6u << u"y"_s << u"z"_s;
        QTest::newRow("us, ru") << u"us,ru"_s << 17u << u"t"_s << u"t"_s;
        QTest::newRow("ru, de") << u"ru,de"_s << 6u << u"y"_s << u"y"_s;
        // With no Latin group at all, each group's own letter is returned: Cyrillic first, then
        // Greek.
        QTest::newRow("ru, gr: nothing Latin") << u"ru,gr"_s << 17u << u"е"_s << u"τ"_s;
    }
    void followsTheActiveGroup()
    {
        QFETCH(QString, layouts);
        QFETCH(quint32, keyCode);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // An empty -option value resets any XKB options, so only the listed layouts shape the
        // keymap.
        setLayout({ u"-layout"_s, layouts, u"-option"_s, u""_s });
        QCOMPARE(m_layout->characterForKeyCode(keyCode), std::optional(first));
        lockGroup(1);
        QCOMPARE(m_layout->characterForKeyCode(keyCode), std::optional(second));
        // Locking group 0 again shows that the result follows the group back rather than keeping
        // an earlier reading.
        lockGroup(0);
        QCOMPARE(m_layout->characterForKeyCode(keyCode), std::optional(first));
    }
};

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is built, so the xcb platform plugin is used whatever the
    // environment asked for.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11KeyboardLayout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11keyboardlayout.moc"
