#include "KeyCaps.h"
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

// The keys and their characters in the X server's real keymap, switched
// with setxkbmap as a user would.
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
        process.start(u"setxkbmap"_s, arguments);
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
    }

    static void lockGroup(quint8 group)
    {
        auto *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const auto cookie = xcb_xkb_latch_lock_state_checked(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        xcb_generic_error_t *error = xcb_request_check(connection, cookie);
        std::free(error);
        QVERIFY(!error);
    }

    std::unique_ptr<X11KeyboardLayout> m_layout;
    QStringList m_current;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        m_layout = std::make_unique<X11KeyboardLayout>();
    }

    void cleanupTestCase() { setLayout({ u"us"_s }); }

    void keyNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("name");
        const QKeyCombination keypadEnter(Qt::KeypadModifier, Qt::Key_Enter);
        QTest::newRow("us: Z position") << u"us"_s << QKeyCombination(Qt::Key_Z) << u"Z"_s;
        QTest::newRow("us: Y position") << u"us"_s << QKeyCombination(Qt::Key_Y) << u"Y"_s;
        QTest::newRow("us: grave") << u"us"_s << QKeyCombination(Qt::Key_QuoteLeft) << u"`"_s;
        QTest::newRow("us: keypad multiply") << u"us"_s << QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk) << u"*"_s;
        QTest::newRow("de: Z position") << u"de"_s << QKeyCombination(Qt::Key_Z) << u"Y"_s;
        QTest::newRow("de: Y position") << u"de"_s << QKeyCombination(Qt::Key_Y) << u"Z"_s;
        QTest::newRow("de: sharp s, fully upper-cased") << u"de"_s << QKeyCombination(Qt::Key_Minus) << u"SS"_s;
        QTest::newRow("de: umlaut") << u"de"_s << QKeyCombination(Qt::Key_Semicolon) << u"Ö"_s;
        QTest::newRow("de: ISO key") << u"de"_s << QKeyCombination(Qt::Key_Less) << u"<"_s;
        QTest::newRow("de: dead circumflex") << u"de"_s << QKeyCombination(Qt::Key_QuoteLeft) << u"#50"_s;
        QTest::newRow("de: dead acute") << u"de"_s << QKeyCombination(Qt::Key_Equal) << u"#24"_s;
        QTest::newRow("fr: A position") << u"fr"_s << QKeyCombination(Qt::Key_A) << u"Q"_s;
        QTest::newRow("menu key") << u"us"_s << QKeyCombination(Qt::Key_Menu) << u"#110"_s;
        QTest::newRow("F13") << u"us"_s << QKeyCombination(Qt::Key_F13) << u"#105"_s;
        QTest::newRow("keypad Enter, a control character") << u"us"_s << keypadEnter << u"#76"_s;
        QTest::newRow("keypad 5, without Num Lock a key of no character")
            << u"us"_s << QKeyCombination(Qt::KeypadModifier, Qt::Key_5) << u"#87"_s;
        // Keys no shortcut has: the text Qt gives them.
        QTest::newRow("left Ctrl") << u"us"_s << QKeyCombination(Qt::Key_Control) << u"Control"_s;
        QTest::newRow("a key without a place") << u"us"_s << QKeyCombination(Qt::Key_Print) << u"Print"_s;
    }
    void keyNames()
    {
        QFETCH(QString, layout);
        QFETCH(QKeyCombination, key);
        QFETCH(QString, name);
        setLayout({ layout });
        QCOMPARE(KeyCaps::keyText(key, m_layout.get()), name);
    }

    void defaultShortcutSymbols()
    {
        setLayout({ u"us"_s });
        QCOMPARE(
            KeyCaps::of(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T, m_layout.get()), (QStringList { u"Ctrl"_s, u"Alt"_s, u"T"_s }));
        QCOMPARE(KeyCaps::of(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_A, m_layout.get()),
            (QStringList { u"Ctrl"_s, u"Alt"_s, u"Shift"_s, u"Super"_s, u"A"_s }));
    }

    // A key event's key is where the key sits, whatever the layout puts
    // there.
    void keysOfNativeKeyCodes_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<quint32>("nativeKey");
        QTest::addColumn<std::optional<QKeyCombination>>("key");
        const std::optional<QKeyCombination> none;
        QTest::newRow("T") << u"us"_s << 28u << std::optional(QKeyCombination(Qt::Key_T));
        QTest::newRow("keypad Enter") << u"us"_s << 104u << std::optional(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter));
        QTest::newRow("left Ctrl") << u"us"_s << 37u << std::optional(QKeyCombination(Qt::Key_Control));
        QTest::newRow("de: the key typing Z is at Y's place") << u"de"_s << 29u << std::optional(QKeyCombination(Qt::Key_Y));
        QTest::newRow("Print Screen has no name") << u"us"_s << 107u << none;
        QTest::newRow("no scan code") << u"us"_s << 0u << none;
        QTest::newRow("beyond X11 key codes") << u"us"_s << 256u + 28u << none;
    }
    void keysOfNativeKeyCodes()
    {
        QFETCH(QString, layout);
        QFETCH(quint32, nativeKey);
        setLayout({ layout });
        QTEST(m_layout->keyForNativeKey(nativeKey), "key");
    }

    // The layout consulted is the one in effect now, not the first of the
    // list, unless it has no Latin letters: then the Latin one.
    void followsTheActiveGroup_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QKeyCombination z = Qt::Key_Z;
        const QKeyCombination t = Qt::Key_T;
        QTest::newRow("us, de") << u"us,de"_s << z << u"z"_s << u"y"_s;
        QTest::newRow("de, us") << u"de,us"_s << z << u"y"_s << u"z"_s;
        QTest::newRow("us, ru") << u"us,ru"_s << t << u"t"_s << u"t"_s;
        QTest::newRow("ru, de") << u"ru,de"_s << z << u"y"_s << u"y"_s;
        QTest::newRow("ru, gr: nothing Latin") << u"ru,gr"_s << t << u"е"_s << u"τ"_s;
    }
    void followsTheActiveGroup()
    {
        QFETCH(QString, layouts);
        QFETCH(QKeyCombination, key);
        QFETCH(QString, first);
        QFETCH(QString, second);
        setLayout({ u"-layout"_s, layouts, u"-option"_s, u""_s });
        QCOMPARE(m_layout->characterForKey(key), std::optional(first));
        lockGroup(1);
        QCOMPARE(m_layout->characterForKey(key), std::optional(second));
        lockGroup(0);
        QCOMPARE(m_layout->characterForKey(key), std::optional(first));
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11KeyboardLayout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11keyboardlayout.moc"
