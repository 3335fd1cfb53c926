/*
 * Tests GNOME custom-keybinding support in two layers: pure list edits, path checks and
 * command-line quoting on GnomeCustomKeybindings, then GnomeKeybindingHotKeyBackend writing
 * through GSettings. The Settings helper owns one memory backend per test, so nothing reaches the
 * session's dconf. It seeds the custom-keybindings list and entries the way a user's setup would
 * look, and reads them back for comparison. Each backend test builds Settings first, hands its
 * backend to the backend under test, then checks list order and entry keys after every call.
 * Backend tests skip when the media-keys schemas are not installed.
 */
#include "GnomeCustomKeybindings.h"
#include "GnomeKeybindingHotKeyBackend.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <QTest>

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

using namespace Qt::StringLiterals;

// The backend's tests need GNOME's schemas, installed with GNOME Shell.
#define REQUIRE_SCHEMAS()                                                                                                                  \
    if (!GnomeKeybindingHotKeyBackend::isAvailable()) {                                                                                    \
        QSKIP("needs GNOME's media-keys schemas (gnome-settings-daemon-common)");                                                          \
    }

namespace {

// Entry paths live under this folder; each path ends with a slash, as GSettings requires for a
// relocatable schema's path.
const QString folder = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"_s;
// Taken from the code under test, so the tests follow whatever path pathFor produces instead of
// fixing it here.
const QString ours = GnomeCustomKeybindings::pathFor(u"translate-selection"_s);
// A user's entry in the usual customN/ form; the tests check that it is never rewritten, moved or
// dropped.
const QString theirs = folder + u"custom0/"_s;
const QString name = u"translate-selection"_s;
// Ctrl+Alt+T, expected in GSettings as <Control><Alt>t.
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
// Program and argument handed to the backend; entryLifecycle expects them stored as the
// single-quoted program path followed by trigger.
const QStringList command { u"/usr/bin/tralvento"_s, u"trigger"_s };

// GSettings over a memory backend: GNOME's schemas, none of the user's values.
class Settings
{
public:
    // A fresh memory backend per instance: values written in one test vanish with it and never
    // touch the user's settings.
    Settings() : m_backend(g_memory_settings_backend_new()) { }
    // Releases the reference from g_memory_settings_backend_new; copy and move are disabled, so it
    // is released once.
    ~Settings() { g_object_unref(m_backend); }
    Q_DISABLE_COPY_MOVE(Settings)

    GSettingsBackend *backend() const { return m_backend; }

    // Looks the id up recursively in the default schema source. Only the pointer's non-nullness is
    // returned, so its reference is dropped first.
    static bool hasSchema(const char *id)
    {
        GSettingsSchema *schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(), id, TRUE);
        if (schema) {
            g_settings_schema_unref(schema);
        }
        return schema;
    }

    // Reads a string-array key through a short-lived GSettings on the memory backend. The result
    // is NULL-terminated, walked to the null and freed with g_strfreev; an empty array yields an
    // empty list.
    QStringList strv(const char *schema, const char *key) const
    {
        GSettings *settings = g_settings_new_with_backend(schema, m_backend);
        gchar **values = g_settings_get_strv(settings, key);
        QStringList list;
        for (gchar **value = values; *value; ++value) {
            list.append(QString::fromUtf8(*value));
        }
        g_strfreev(values);
        g_object_unref(settings);
        return list;
    }

    // GSettings wants a NULL-terminated array of C strings. items only points into the UTF-8
    // copies held in bytes, so bytes must live until g_settings_set_strv returns; the trailing
    // nullptr ends the array.
    void setStrv(const char *schema, const char *key, const QStringList &list) const
    {
        QList<QByteArray> bytes;
        std::vector<const gchar *> items;
        for (const QString &item : list) {
            bytes.append(item.toUtf8());
        }
        for (const QByteArray &item : bytes) {
            items.push_back(item.constData());
        }
        items.push_back(nullptr);
        GSettings *settings = g_settings_new_with_backend(schema, m_backend);
        g_settings_set_strv(settings, key, items.data());
        g_object_unref(settings);
    }

    QStringList customPaths() const { return strv("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings"); }
    void setCustomPaths(const QStringList &paths) const
    {
        setStrv("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings", paths);
    }

    // Reads one string key of the relocatable custom-keybinding entry at path. A key never written
    // reads as the schema's default.
    QString entry(const QString &path, const char *key) const
    {
        GSettings *settings = g_settings_new_with_backend_and_path(
            "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", m_backend, path.toUtf8().constData());
        gchar *value = g_settings_get_string(settings, key);
        const QString text = QString::fromUtf8(value);
        g_free(value);
        g_object_unref(settings);
        return text;
    }

    // Writes a complete entry the way a user's own would look, always with the command
    // their-command, so tests can check that the backend leaves all three keys alone.
    void setEntry(const QString &path, const QString &entryName, const QString &binding) const
    {
        GSettings *settings = g_settings_new_with_backend_and_path(
            "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", m_backend, path.toUtf8().constData());
        g_settings_set_string(settings, "name", entryName.toUtf8().constData());
        g_settings_set_string(settings, "command", "their-command");
        g_settings_set_string(settings, "binding", binding.toUtf8().constData());
        g_object_unref(settings);
    }

private:
    // Owned reference, created in the constructor and released in the destructor.
    GSettingsBackend *m_backend;
};

}

// GNOME custom keybindings: the list edits on their own, the command line
// GNOME parses, and the backend over GSettings with GNOME's schemas.
class TestGnomeKeybindings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows for the pure list edits. Adding and removing touch only our path; every other element,
    // even duplicates and strings that are not paths, keeps its place.
    void listEdits_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QStringList>("after");

        const QString other = folder + u"custom1/"_s;
        QTest::newRow("empty: ours added") << QStringList() << true << QStringList { ours };
        QTest::newRow("others present: ours goes last") << QStringList { theirs, other } << true << QStringList { theirs, other, ours };
        QTest::newRow("ours present: unchanged") << QStringList { theirs, ours, other } << true << QStringList { theirs, ours, other };
        // Adding collapses duplicates of ours to the first position: {ours, theirs, ours} becomes
        // {ours, theirs}.
        QTest::newRow("ours twice: once, where it was first") << QStringList { ours, theirs, ours } << true << QStringList { ours, theirs };
        // Others' invalid, empty and repeated entries pass through untouched, and ours is still
        // appended last.
        QTest::newRow("others' oddities kept") << QStringList { u"not a path"_s, theirs, theirs, QString() } << true
                                               << QStringList { u"not a path"_s, theirs, theirs, QString(), ours };
        QTest::newRow("removed from among others") << QStringList { theirs, ours, other } << false << QStringList { theirs, other };
        // Removing drops every copy: {ours, theirs, ours} becomes {theirs}.
        QTest::newRow("removed, every copy") << QStringList { ours, theirs, ours } << false << QStringList { theirs };
        QTest::newRow("removed when absent: unchanged") << QStringList { theirs } << false << QStringList { theirs };
        QTest::newRow("removed from empty") << QStringList() << false << QStringList();
    }

    void listEdits()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, adding);
        QFETCH(QStringList, after);

        // The row's adding flag picks withEntry or withoutEntry. The whole result is compared, so
        // element order matters as much as content.
        QCOMPARE(adding ? GnomeCustomKeybindings::withEntry(before, ours) : GnomeCustomKeybindings::withoutEntry(before, ours), after);
    }

    // Rows for isValidPath. Both ours and a customN/ entry pass; each invalid row breaks one rule:
    // absolute, trailing slash, no empty segment, no space, ASCII only.
    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");

        QTest::newRow("ours") << ours << true;
        QTest::newRow("theirs") << theirs << true;
        QTest::newRow("relative") << u"custom0/"_s << false;
        QTest::newRow("no trailing slash") << u"/org/custom0"_s << false;
        QTest::newRow("empty segment") << u"/org//custom0/"_s << false;
        QTest::newRow("space") << u"/org/my custom/"_s << false;
        QTest::newRow("non-ASCII") << u"/org/grüße/"_s << false;
        // A null path is rejected as well.
        QTest::newRow("empty") << QString() << false;
    }

    void paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);

        QCOMPARE(GnomeCustomKeybindings::isValidPath(path), valid);
    }

    // Whatever the program's path holds, GLib's parser gives back the path
    // and the argument, nothing else.
    void commandLines_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");

        QTest::newRow("plain") << u"/usr/bin/tralvento"_s << u"'/usr/bin/tralvento' trigger"_s;
        QTest::newRow("spaces") << u"/opt/My Apps/tralvento"_s << u"'/opt/My Apps/tralvento' trigger"_s;
        // A single quote cannot appear inside single quotes, so it is closed, escaped and
        // reopened: o'neil is written as o'\''neil inside the quotes.
        QTest::newRow("single quote") << u"/home/o'neil/bin/tralvento"_s << u"'/home/o'\\''neil/bin/tralvento' trigger"_s;
        // Inside single quotes, command substitution, backticks, pipes, redirections and globs
        // stay literal.
        QTest::newRow("shell syntax") << u"/tmp/$(touch x);`id`&|<>*?/tralvento"_s << u"'/tmp/$(touch x);`id`&|<>*?/tralvento' trigger"_s;
        QTest::newRow("backslash and double quote") << u"/tmp/a\\\"b/tralvento"_s << u"'/tmp/a\\\"b/tralvento' trigger"_s;
        // Field codes such as %f stay literal, and non-ASCII is kept as UTF-8.
        QTest::newRow("field codes and non-ASCII") << u"/tmp/%f %U/grüße/tralvento"_s << u"'/tmp/%f %U/grüße/tralvento' trigger"_s;
    }

    void commandLines()
    {
        QFETCH(QString, program);
        QFETCH(QString, line);

        // A plain argument like trigger is written without quotes; only the program path is
        // quoted.
        const QString written = GnomeCustomKeybindings::commandLine(program, { u"trigger"_s });
        QCOMPARE(written, line);
        gint argc = 0;
        gchar **argv = nullptr;
        // The UTF-8 line is parsed with GLib's shell parser, which fails on unbalanced quotes, so
        // a quoting error fails here.
        QVERIFY(g_shell_parse_argv(written.toUtf8().constData(), &argc, &argv, nullptr));
        QStringList parsed;
        for (gint i = 0; i < argc; ++i) {
            parsed.append(QString::fromUtf8(argv[i]));
        }
        g_strfreev(argv);
        // The round trip must give back exactly the program and one argument: nothing in the path
        // may split it or add words.
        QCOMPARE(parsed, (QStringList { program, u"trigger"_s }));
    }

    // Written once, changed in place, removed; the user's own entry and its
    // place in the list never change.
    void entryLifecycle()
    {
        REQUIRE_SCHEMAS();
        const Settings settings;
        // The user's entry and list are seeded before the backend exists, so the test sees what
        // the backend does to a list it did not make.
        settings.setEntry(theirs, u"Terminal"_s, u"<Super>Return"_s);
        settings.setCustomPaths({ theirs });
        // The backend writes through the same memory backend that settings reads.
        GnomeKeybindingHotKeyBackend backend(command, settings.backend());
        QVERIFY(backend.canRegister());

        QVERIFY(backend.registerHotKey(name, ctrlAltT));
        // Registration completes inside the call, so nothing is left waiting.
        QVERIFY(!backend.isWaiting(name));
        // Ours is appended after the user's entry.
        QCOMPARE(settings.customPaths(), (QStringList { theirs, ours }));
        QCOMPARE(settings.entry(ours, "name"), u"Tralvento"_s);
        QCOMPARE(settings.entry(ours, "command"), u"'/usr/bin/tralvento' trigger"_s);
        // Written in GTK accelerator form: modifiers in angle brackets, the key in lower case.
        QCOMPARE(settings.entry(ours, "binding"), u"<Control><Alt>t"_s);

        // The user's entry moved to the end meanwhile: it stays there.
        settings.setCustomPaths({ ours, theirs });
        // Re-registering rewrites ours in place and keeps the order it finds. Meta is written as
        // <Super>, after <Shift>.
        QVERIFY(backend.registerHotKey(name, QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_F5)));
        QCOMPARE(settings.customPaths(), (QStringList { ours, theirs }));
        QCOMPARE(settings.entry(ours, "binding"), u"<Shift><Super>F5"_s);

        // Quitting leaves it: GNOME runs the command, which can start us.
        backend.unregisterAll();
        QCOMPARE(settings.customPaths(), (QStringList { ours, theirs }));

        // Unlike unregisterAll, forgetHotKey removes our path from the list; our binding then
        // reads as the schema default.
        backend.forgetHotKey(name);
        QCOMPARE(settings.customPaths(), (QStringList { theirs }));
        QCOMPARE(settings.entry(ours, "binding"), QString());
        // None of the user's three keys changed at any step.
        QCOMPARE(settings.entry(theirs, "name"), u"Terminal"_s);
        QCOMPARE(settings.entry(theirs, "binding"), u"<Super>Return"_s);
        QCOMPARE(settings.entry(theirs, "command"), u"their-command"_s);
    }

    // Another GNOME keybinding with the same keys: refused, ours taken out
    // of the list, theirs untouched.
    void conflicts_data()
    {
        // Each row puts Ctrl+Alt+T on another binding in a different spelling (<Primary>, reversed
        // modifiers, upper-case T, <Ctrl><Mod1>), so the refusal cannot rest on string equality.
        // holder is text the problem message must contain; an empty schema means the conflict sits
        // in a custom keybinding at entryPath.
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("entryPath");

        QTest::newRow("window manager") << QByteArray("org.gnome.desktop.wm.keybindings") << QByteArray("switch-to-workspace-1")
                                        << u"<Primary><Alt>t"_s << u"switch-to-workspace-1"_s << theirs;
        QTest::newRow("shell") << QByteArray("org.gnome.shell.keybindings") << QByteArray("toggle-overview") << u"<Alt><Control>T"_s
                               << u"toggle-overview"_s << theirs;
        QTest::newRow("mutter") << QByteArray("org.gnome.mutter.keybindings") << QByteArray("toggle-tiled-left") << u"<Ctrl><Mod1>t"_s
                                << u"toggle-tiled-left"_s << theirs;
        QTest::newRow("media keys") << QByteArray("org.gnome.settings-daemon.plugins.media-keys") << QByteArray("calculator")
                                    << u"<Control><Alt>t"_s << u"calculator"_s << theirs;
        QTest::newRow("someone's custom keybinding") << QByteArray() << QByteArray() << u"<Control><Alt>t"_s << u"My terminal"_s << theirs;
        // An entry whose folder name resembles ours still belongs to the user and must not be
        // removed.
        QTest::newRow("the user's, in a folder named like ours")
            << QByteArray() << QByteArray() << u"<Control><Alt>t"_s << u"My terminal"_s << folder + u"tralvento-mine/"_s;
    }

    void conflicts()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, key);
        QFETCH(QString, binding);
        QFETCH(QString, holder);
        QFETCH(QString, entryPath);

        REQUIRE_SCHEMAS();
        const Settings settings;
        // The window manager, shell and mutter schemas can be missing even when media-keys is
        // present, so only this row is skipped.
        if (!schema.isEmpty() && !Settings::hasSchema(schema.constData())) {
            QSKIP("schema not installed");
        }
        GnomeKeybindingHotKeyBackend backend(command, settings.backend());
        // Registers first on a free key, Ctrl+F9, so ours is already in the list when the
        // conflicting binding is written.
        QVERIFY(backend.registerHotKey(name, QKeyCombination(Qt::ControlModifier, Qt::Key_F9)));
        // The user's entry starts with a harmless binding and sits before ours; the conflicting
        // binding is written afterwards.
        settings.setEntry(entryPath, u"My terminal"_s, u"<Super>t"_s);
        settings.setCustomPaths({ entryPath, ours });
        if (schema.isEmpty()) {
            settings.setEntry(entryPath, u"My terminal"_s, binding);
        } else {
            GSettings *other = g_settings_new_with_backend(schema.constData(), settings.backend());
            GVariant *current = g_settings_get_value(other, key.constData());
            const QByteArray bytes = binding.toUtf8();
            const gchar *items[] = { bytes.constData(), nullptr };
            // These keys hold either one string or a string array; the current value's type picks
            // the matching setter.
            if (g_variant_is_of_type(current, G_VARIANT_TYPE_STRING)) {
                g_settings_set_string(other, key.constData(), bytes.constData());
            } else {
                g_settings_set_strv(other, key.constData(), items);
            }
            g_variant_unref(current);
            g_object_unref(other);
        }

        // The refusal happens inside the call and also takes ours out of the list, leaving only
        // the holder's entry.
        QVERIFY(!backend.registerHotKey(name, ctrlAltT));
        QVERIFY2(backend.problem().contains(holder), qPrintable(backend.problem()));
        QCOMPARE(settings.customPaths(), (QStringList { entryPath }));
        QCOMPARE(settings.entry(entryPath, "name"), u"My terminal"_s);

        // Other keys are free.
        QVERIFY(backend.registerHotKey(name, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_T)));
        QVERIFY(backend.problem().isEmpty());
        QCOMPARE(settings.customPaths(), (QStringList { entryPath, ours }));
    }

    // A list too long to be anyone's is left alone, with a reason.
    void hugeListIsLeftAlone()
    {
        REQUIRE_SCHEMAS();
        const Settings settings;
        QStringList paths;
        // Counting from 0 through maxEntries gives maxEntries + 1 paths, one over the limit.
        for (int i = 0; i <= GnomeCustomKeybindings::maxEntries; ++i) {
            paths.append(folder + u"custom%1/"_s.arg(i));
        }
        settings.setCustomPaths(paths);
        GnomeKeybindingHotKeyBackend backend(command, settings.backend());
        // Refused before anything is written.
        QVERIFY(!backend.registerHotKey(name, ctrlAltT));
        QVERIFY2(backend.problem().contains(u"more than 1000"_s), qPrintable(backend.problem()));
        // Even forgetHotKey leaves the list exactly as it was: nothing is removed or added.
        backend.forgetHotKey(name);
        QCOMPARE(settings.customPaths(), paths);
    }

    // Entries GSettings would abort on are skipped, and kept.
    void malformedEntriesAreKept()
    {
        REQUIRE_SCHEMAS();
        const Settings settings;
        // A relative path, an empty segment, a null string and a duplicate. GSettings cannot open
        // the first three, so the backend must skip them and keep every one in the list.
        const QStringList odd { u"custom0"_s, u"/a//b/"_s, QString(), theirs, theirs };
        settings.setEntry(theirs, u"Files"_s, u"<Super>e"_s);
        settings.setCustomPaths(odd);
        GnomeKeybindingHotKeyBackend backend(command, settings.backend());
        QVERIFY(backend.registerHotKey(name, ctrlAltT));
        QCOMPARE(settings.customPaths(), odd + QStringList { ours });
        // Super+E clashes with the Files entry at theirs, which is still found behind the
        // malformed entries. The refusal removes only ours.
        QVERIFY(!backend.registerHotKey(name, QKeyCombination(Qt::MetaModifier, Qt::Key_E)));
        QCOMPARE(settings.customPaths(), odd);
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestGnomeKeybindings)
#include "tst_gnomekeybindings.moc"
