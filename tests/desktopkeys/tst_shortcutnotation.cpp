/*
 * Table-driven checks of ShortcutNotation and of PlatformChoice. ShortcutNotation writes a
 * QKeyCombination in the portal's trigger notation, in GNOME's accelerator notation and as
 * kglobalaccel's int code, and reads GNOME accelerators back to one normal spelling.
 * PlatformChoice picks a display server and orders the hot-key services to try. Each _data
 * function lists rows that its paired function fetches by column name, so names and types must
 * match between the two. Rows expecting nullopt pin down which inputs have no notation at all.
 */
#include "PlatformChoice.h"
#include "ShortcutNotation.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

}

// A shortcut as each desktop service writes it, and which service the
// program uses where.
class TestShortcutNotation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notations_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<std::optional<QString>>("portal");
        QTest::addColumn<std::optional<QString>>("gnome");

        // The letter is written lower-case in both notations; only the spelling of the modifiers
        // differs.
        QTest::newRow("ctrl+alt+t") << QKeyCombination(ctrlAlt, Qt::Key_T) << std::optional(u"CTRL+ALT+t"_s)
                                    << std::optional(u"<Control><Alt>t"_s);
        // Whatever modifiers are set, the output lists them as Ctrl, Alt, Shift, then Meta,
        // written LOGO or Super.
        QTest::newRow("all four, in a fixed order")
            << QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, Qt::Key_A)
            << std::optional(u"CTRL+ALT+SHIFT+LOGO+a"_s) << std::optional(u"<Control><Alt><Shift><Super>a"_s);
        QTest::newRow("digit") << QKeyCombination(Qt::MetaModifier, Qt::Key_7) << std::optional(u"LOGO+7"_s)
                               << std::optional(u"<Super>7"_s);
        // With no modifier, both notations are the bare key name.
        QTest::newRow("function key, no modifier") << QKeyCombination(Qt::Key_F12) << std::optional(u"F12"_s) << std::optional(u"F12"_s);
        QTest::newRow("F35") << QKeyCombination(Qt::ControlModifier, Qt::Key_F35) << std::optional(u"CTRL+F35"_s)
                             << std::optional(u"<Control>F35"_s);
        // Named keys use their keysym name, here space, in lower case.
        QTest::newRow("space") << QKeyCombination(Qt::ControlModifier, Qt::Key_Space) << std::optional(u"CTRL+space"_s)
                               << std::optional(u"<Control>space"_s);
        QTest::newRow("punctuation by its keysym")
            << QKeyCombination(ctrlAlt, Qt::Key_Slash) << std::optional(u"CTRL+ALT+slash"_s) << std::optional(u"<Control><Alt>slash"_s);
        // Qt::Key_QuoteLeft is written grave.
        QTest::newRow("grave") << QKeyCombination(Qt::AltModifier, Qt::Key_QuoteLeft) << std::optional(u"ALT+grave"_s)
                               << std::optional(u"<Alt>grave"_s);
        QTest::newRow("page down") << QKeyCombination(Qt::ControlModifier, Qt::Key_PageDown) << std::optional(u"CTRL+Page_Down"_s)
                                   << std::optional(u"<Control>Page_Down"_s);
        // KeypadModifier is not written as a modifier; it turns the key into its keypad keysym,
        // KP_5.
        QTest::newRow("keypad digit") << QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)
                                      << std::optional(u"CTRL+KP_5"_s) << std::optional(u"<Control>KP_5"_s);
        QTest::newRow("keypad enter") << QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Enter)
                                      << std::optional(u"ALT+KP_Enter"_s) << std::optional(u"<Alt>KP_Enter"_s);
        // With the keypad flag, Qt::Key_Minus becomes KP_Subtract.
        QTest::newRow("keypad minus is not minus")
            << QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus) << std::optional(u"KP_Subtract"_s) << std::optional(u"KP_Subtract"_s);
        // No keypad keysym exists for a letter, so both give nullopt instead of the plain letter.
        QTest::newRow("a letter on the keypad has no keysym")
            << QKeyCombination(Qt::KeypadModifier, Qt::Key_T) << std::optional<QString>() << std::optional<QString>();
        // Having no notation gives nullopt; because of this, the portal backend refuses this key
        // at once.
        QTest::newRow("key without a name") << QKeyCombination(Qt::ControlModifier, Qt::Key_Launch0) << std::optional<QString>()
                                            << std::optional<QString>();
    }

    void notations()
    {
        QFETCH(QKeyCombination, combination);
        QFETCH(std::optional<QString>, portal);
        QFETCH(std::optional<QString>, gnome);

        QCOMPARE(ShortcutNotation::portalTrigger(combination), portal);
        QCOMPARE(ShortcutNotation::gnomeAccelerator(combination), gnome);
        // What we write reads back as itself.
        if (gnome) {
            // Only rows with a GNOME string are checked; nullopt rows have nothing to read back.
            QCOMPARE(ShortcutNotation::normalAccelerator(*gnome), gnome);
        }
    }

    // kglobalaccel takes QKeySequence's int codes: the key with Qt's
    // modifier bits (Shift 0x02000000, Ctrl 0x04000000, Alt 0x08000000,
    // Meta 0x10000000, keypad 0x20000000), as KDE stores them.
    void kglobalaccelKeys_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<int>("key");

        // Ctrl 0x04000000 plus Alt 0x08000000 plus Qt::Key_T's code: the same value the
        // kglobalaccel test calls ctrlAltTKey.
        QTest::newRow("ctrl+alt+t") << QKeyCombination(ctrlAlt, Qt::Key_T) << 0x0c000054;
        // Meta 0x10000000 plus Shift 0x02000000 gives 0x12000000, which is added to Qt::Key_F5's
        // code 0x01000034.
        QTest::newRow("meta+shift+f5") << QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_F5) << 0x12000000 + 0x01000034;
        // The keypad bit 0x20000000 stays on Qt::Key_1's code.
        QTest::newRow("keypad") << QKeyCombination(Qt::KeypadModifier, Qt::Key_1) << 0x20000031;
    }

    void kglobalaccelKeys()
    {
        QFETCH(QKeyCombination, combination);
        QFETCH(int, key);

        QCOMPARE(ShortcutNotation::kglobalaccelKey(combination), key);
    }

    // GNOME's own settings write the same keys in many ways.
    void normalAccelerators_data()
    {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<std::optional<QString>>("normal");

        // Every spelling in the next five rows normalizes to this.
        const std::optional<QString> ctrlAltT(u"<Control><Alt>t"_s);
        QTest::newRow("ours") << u"<Control><Alt>t"_s << ctrlAltT;
        // <Primary> reads as Control, and the modifiers are put in order.
        QTest::newRow("primary, other order") << u"<Alt><Primary>t"_s << ctrlAltT;
        // <Ctrl> reads as Control; a capital letter is lowered.
        QTest::newRow("ctrl, capital letter") << u"<Ctrl><Alt>T"_s << ctrlAltT;
        // Modifier names ignore case, and <mod1> reads as Alt.
        QTest::newRow("mod1, any case") << u"<CONTROL><mod1>t"_s << ctrlAltT;
        QTest::newRow("blanks around") << u"  <Control><Alt>t "_s << ctrlAltT;
        // <Mod4> reads as Super.
        QTest::newRow("super aliases") << u"<Mod4>Return"_s << std::optional(u"<Super>Return"_s);
        // Multi-letter key names keep their case, unlike single letters.
        QTest::newRow("named keys keep their case") << u"<Shift>Page_Down"_s << std::optional(u"<Shift>Page_Down"_s);
        // An empty string gives nullopt.
        QTest::newRow("empty, as disabled bindings are") << QString() << std::optional<QString>();
        // Malformed or incomplete accelerators, like these four, give nullopt rather than a
        // partial result.
        QTest::newRow("modifiers only") << u"<Control><Alt>"_s << std::optional<QString>();
        QTest::newRow("unclosed") << u"<Control"_s << std::optional<QString>();
        QTest::newRow("unknown modifier") << u"<Fancy>t"_s << std::optional<QString>();
        QTest::newRow("stray bracket") << u"<Control>t>"_s << std::optional<QString>();
    }

    void normalAccelerators()
    {
        QFETCH(QString, accelerator);
        QFETCH(std::optional<QString>, normal);

        QCOMPARE(ShortcutNotation::normalAccelerator(accelerator), normal);
    }

    void displayServer_data()
    {
        using PlatformChoice::DisplayServer;
        // forced is the platform the user asked for, empty when none; wayland and x11 say which
        // servers are reachable.
        QTest::addColumn<QString>("forced");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<std::optional<DisplayServer>>("server");

        // Unforced, Wayland wins when both are reachable.
        QTest::newRow("wayland session, with Xwayland") << QString() << true << true << std::optional(DisplayServer::wayland);
        QTest::newRow("wayland only") << QString() << true << false << std::optional(DisplayServer::wayland);
        QTest::newRow("x11 session") << QString() << false << true << std::optional(DisplayServer::x11);
        // With nothing reachable there is no server, and there is a problem text.
        QTest::newRow("no display") << QString() << false << false << std::optional<DisplayServer>();
        // A forced choice wins over the Wayland session.
        QTest::newRow("forced x11 in a wayland session") << u"x11"_s << true << true << std::optional(DisplayServer::x11);
        // A forced server that is not reachable is refused, with no fallback to the other.
        QTest::newRow("forced x11 without one") << u"x11"_s << true << false << std::optional<DisplayServer>();
        QTest::newRow("forced wayland") << u"wayland"_s << true << true << std::optional(DisplayServer::wayland);
        QTest::newRow("forced wayland without one") << u"wayland"_s << false << true << std::optional<DisplayServer>();
        // An unknown name is refused too.
        QTest::newRow("forced nonsense") << u"mir"_s << true << true << std::optional<DisplayServer>();
    }

    void displayServer()
    {
        QFETCH(QString, forced);
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        QFETCH(std::optional<PlatformChoice::DisplayServer>, server);

        const PlatformChoice::DisplayChoice choice = PlatformChoice::displayServer(forced, wayland, x11);
        QCOMPARE(choice.server, server);
        // A refusal says why; a choice has nothing to say.
        QCOMPARE(choice.problem.isEmpty(), server.has_value());
        // A refused forced choice must name TRALVENTO_PLATFORM, the setting the user would change.
        if (!forced.isEmpty() && !server) {
            QVERIFY2(choice.problem.contains(u"TRALVENTO_PLATFORM"_s), qPrintable(choice.problem));
        }
    }

    void hotKeyService_data()
    {
        using PlatformChoice::HotKeyService;
        QTest::addColumn<bool>("wayland");
        // In these rows 0 stands for no portal; 1 and 2 both count as a portal.
        QTest::addColumn<uint>("portalVersion");
        QTest::addColumn<bool>("kglobalaccel");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<HotKeyService>("service");

        // On X11 the program grabs keys itself, whatever else is offered.
        QTest::newRow("x11 grabs whatever else there is") << false << 2u << true << true << HotKeyService::x11Grab;
        // On Wayland any portal comes before kglobalaccel and GNOME.
        QTest::newRow("portal first") << true << 1u << true << false << HotKeyService::portal;
        QTest::newRow("portal on GNOME 48") << true << 2u << false << true << HotKeyService::portal;
        // Without a portal, an offered kglobalaccel is taken.
        QTest::newRow("kglobalaccel without the portal") << true << 0u << true << false << HotKeyService::kglobalaccel;
        QTest::newRow("GNOME without the portal") << true << 0u << false << true << HotKeyService::gnomeKeybinding;
        // Nothing offered gives HotKeyService::none.
        QTest::newRow("wlroots: nothing") << true << 0u << false << false << HotKeyService::none;
    }

    void hotKeyService()
    {
        QFETCH(bool, wayland);
        QFETCH(uint, portalVersion);
        QFETCH(bool, kglobalaccel);
        QFETCH(bool, gnome);
        QFETCH(PlatformChoice::HotKeyService, service);

        // The wayland column maps to a DisplayServer; the offer is built in field order
        // portalVersion, kglobalaccel, gnome.
        const PlatformChoice::DisplayServer server = wayland ? PlatformChoice::DisplayServer::wayland : PlatformChoice::DisplayServer::x11;
        QCOMPARE(PlatformChoice::hotKeyService(server, { portalVersion, kglobalaccel, gnome }), service);
    }

    // The roads after the first, tried in turn when one refuses.
    void hotKeyServices_data()
    {
        using PlatformChoice::HotKeyService;
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<uint>("portalVersion");
        QTest::addColumn<bool>("kglobalaccel");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<QList<HotKeyService>>("services");

        // X11 gets no fallbacks at all.
        QTest::newRow("x11 grabs alone") << false << 1u << true << true << QList { HotKeyService::x11Grab };
        QTest::newRow("Plasma: portal, then kglobalaccel")
            << true << 1u << true << false << QList { HotKeyService::portal, HotKeyService::kglobalaccel };
        QTest::newRow("GNOME with a portal: then the custom keybinding")
            << true << 1u << false << true << QList { HotKeyService::portal, HotKeyService::gnomeKeybinding };
        // With everything offered, the order is portal, kglobalaccel, then GNOME's keybinding.
        QTest::newRow("all three") << true << 2u << true << true
                                   << QList { HotKeyService::portal, HotKeyService::kglobalaccel, HotKeyService::gnomeKeybinding };
        QTest::newRow("GNOME 43 alone") << true << 0u << false << true << QList { HotKeyService::gnomeKeybinding };
        // Even nothing is a one-entry list, so constFirst below always has an entry to return.
        QTest::newRow("nothing: the user binds it") << true << 0u << false << false << QList { HotKeyService::none };
    }

    void hotKeyServices()
    {
        QFETCH(bool, wayland);
        QFETCH(uint, portalVersion);
        QFETCH(bool, kglobalaccel);
        QFETCH(bool, gnome);
        QFETCH(QList<PlatformChoice::HotKeyService>, services);

        const PlatformChoice::DisplayServer server = wayland ? PlatformChoice::DisplayServer::wayland : PlatformChoice::DisplayServer::x11;
        const PlatformChoice::ShortcutOffer offer { portalVersion, kglobalaccel, gnome };
        QCOMPARE(PlatformChoice::hotKeyServices(server, offer), services);
        // The single choice must match the first entry of the list.
        QCOMPARE(PlatformChoice::hotKeyService(server, offer), services.constFirst());
    }
};

QTEST_GUILESS_MAIN(TestShortcutNotation)
#include "tst_shortcutnotation.moc"
