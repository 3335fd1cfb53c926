/*
 * Registers each shortcut as a GNOME custom keybinding stored through GSettings. registerHotKey()
 * checks the schema, the size of the custom list and clashes via holderOf(). It then writes name,
 * command and binding to the entry at pathFor(name) and adds that path to media-keys'
 * custom-keybindings list. forgetHotKey() takes the path off the list and resets the entry's keys.
 * Every read and write opens a fresh GSettings on m_settingsBackend after looking its schema up,
 * so a missing schema gives an empty result instead of reaching GSettings.
 */
#include "GnomeKeybindingHotKeyBackend.h"

#include "GnomeCustomKeybindings.h"
#include "ShortcutNotation.h"

#include <gio/gio.h>

#include <array>
#include <memory>

namespace {

const char mediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
const char customSchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char customListKey[] = "custom-keybindings";
// The label GNOME shows for every entry this backend writes, whatever shortcut name it was
// registered under.
const char entryName[] = "Tralvento";

// Where GNOME keeps the keybindings a custom one can clash with.
constexpr std::array otherSchemas {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    mediaKeysSchema,
};

// Deleter that lets a Settings drop the reference g_settings_new_full hands back when it leaves
// scope.
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

// Drops the reference g_settings_schema_source_lookup hands back.
struct SchemaUnref
{
    void operator()(GSettingsSchema *schema) const { g_settings_schema_unref(schema); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// GSettings aborts the process for a schema that is not installed, so each
// is looked up first.
Schema lookUp(const char *id)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // The default source is null when no schemas are installed at all, and the result is then null
    // too; TRUE makes the lookup search parent sources as well.
    return Schema(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

// Null in gives null out, so callers check only the result. An empty path opens a schema at its
// own fixed path; a non-empty one places a relocatable schema such as customSchema there.
// pathBytes outlives the call because constData() points into it.
Settings open(const Schema &schema, GSettingsBackend *backend, const QString &path = {})
{
    if (!schema) {
        return nullptr;
    }
    const QByteArray pathBytes = path.toUtf8();
    return Settings(g_settings_new_full(schema.get(), backend, path.isEmpty() ? nullptr : pathBytes.constData()));
}

// Reads a key as a list whatever its type: a string gives one item, a string array its items, and
// anything else an empty list, so keys of other types never match in the clash scan. Only the strv
// container is freed, since its strings point into the variant.
QStringList strings(GVariant *value)
{
    QStringList list;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        list.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar **items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) {
            list.append(QString::fromUtf8(items[i]));
        }
        g_free(items);
    }
    return list;
}

QString stringOf(GSettings *settings, const char *key)
{
    // GSettings hands back a copy, so it is freed once it has been converted.
    gchar *value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

}

// The first word of `command` is the program and the rest are its arguments; an empty list gives
// an empty program through value(0).
GnomeKeybindingHotKeyBackend::GnomeKeybindingHotKeyBackend(const QStringList &command, GSettingsBackend *settingsBackend, QObject *parent)
    : HotKeyBackend(parent)
    , m_commandLine(GnomeCustomKeybindings::commandLine(command.value(0), command.mid(1)))
    , m_settingsBackend(settingsBackend)
{
    if (m_settingsBackend) {
        // Referenced here and released in the destructor, so the caller may drop its own
        // reference.
        g_object_ref(m_settingsBackend);
    }
}

GnomeKeybindingHotKeyBackend::~GnomeKeybindingHotKeyBackend()
{
    if (m_settingsBackend) {
        g_object_unref(m_settingsBackend);
    }
}

bool GnomeKeybindingHotKeyBackend::isAvailable()
{
    // Both are needed: the list lives in media-keys, and each entry uses the relocatable custom
    // schema.
    return lookUp(mediaKeysSchema) && lookUp(customSchema);
}

QStringList GnomeKeybindingHotKeyBackend::customPaths() const
{
    const Settings mediaKeys = open(lookUp(mediaKeysSchema), m_settingsBackend);
    if (!mediaKeys) {
        return {};
    }
    // g_settings_get_value hands back a new reference, released once the list is copied out.
    GVariant *value = g_settings_get_value(mediaKeys.get(), customListKey);
    const QStringList paths = strings(value);
    g_variant_unref(value);
    return paths;
}

void GnomeKeybindingHotKeyBackend::setCustomPaths(const QStringList &paths)
{
    const Settings mediaKeys = open(lookUp(mediaKeysSchema), m_settingsBackend);
    if (!mediaKeys) {
        return;
    }
    // `bytes` keeps every UTF-8 copy alive until the set call; pointers are taken only after all
    // copies exist, and the trailing null ends the strv.
    QList<QByteArray> bytes;
    std::vector<const gchar *> items;
    for (const QString &path : paths) {
        bytes.append(path.toUtf8());
    }
    for (const QByteArray &path : bytes) {
        items.push_back(path.constData());
    }
    items.push_back(nullptr);
    g_settings_set_strv(mediaKeys.get(), customListKey, items.data());
}

QString GnomeKeybindingHotKeyBackend::holderOf(const QString &accelerator, const QString &name) const
{
    // Both sides are compared in normalized form, so two spellings of one combination match; an
    // accelerator that cannot be normalized matches nothing.
    const std::optional<QString> wanted = ShortcutNotation::normalAccelerator(accelerator);
    if (!wanted) {
        return {};
    }
    for (const char *id : otherSchemas) {
        const Schema schema = lookUp(id);
        const Settings settings = open(schema, m_settingsBackend);
        if (!settings) {
            continue;
        }
        gchar **keys = g_settings_schema_list_keys(schema.get());
        QString holder;
        // The holder check in the condition stops the scan of this schema at the first key found.
        for (gchar **key = keys; *key && holder.isEmpty(); ++key) {
            if (qstrcmp(*key, customListKey) == 0) {
                continue;
            }
            GVariant *value = g_settings_get_value(settings.get(), *key);
            for (const QString &binding : strings(value)) {
                if (ShortcutNotation::normalAccelerator(binding) == wanted) {
                    holder = QString::fromUtf8(*key);
                    break;
                }
            }
            g_variant_unref(value);
        }
        g_strfreev(keys);
        if (!holder.isEmpty()) {
            return holder;
        }
    }
    const QStringList paths = customPaths();
    // A list longer than maxEntries is not read entry by entry, so a clash there goes unreported.
    if (paths.size() > GnomeCustomKeybindings::maxEntries) {
        return {};
    }
    const Schema custom = lookUp(customSchema);
    // Only our own entry: the user may name theirs anything, ours alike.
    const QString ours = GnomeCustomKeybindings::pathFor(name);
    for (const QString &path : paths) {
        // Paths GSettings would not take for a relocatable schema are skipped before open() sees
        // them.
        if (!GnomeCustomKeybindings::isValidPath(path) || path == ours) {
            continue;
        }
        const Settings entry = open(custom, m_settingsBackend, path);
        if (entry && ShortcutNotation::normalAccelerator(stringOf(entry.get(), "binding")) == wanted) {
            const QString label = stringOf(entry.get(), "name");
            // An entry without a label is reported by its path.
            return label.isEmpty() ? path : label;
        }
    }
    return {};
}

// Fails with m_problem set when the schema is missing, the key has no GNOME accelerator, the list
// is too long or another keybinding holds the combination.
bool GnomeKeybindingHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    m_problem.clear();
    const std::optional<QString> accelerator = ShortcutNotation::gnomeAccelerator(combination);
    const Schema custom = lookUp(customSchema);
    if (!accelerator || !custom) {
        // A missing schema is reported first when both cases hold.
        m_problem = !custom ? QStringLiteral("GNOME’s keyboard settings are not installed.")
                            : QStringLiteral("GNOME cannot bind this key; choose another.");
        return false;
    }
    const QStringList paths = customPaths();
    if (paths.size() > GnomeCustomKeybindings::maxEntries) {
        m_problem = QStringLiteral("GNOME’s list of custom shortcuts has more than %1 entries; Tralvento leaves it alone.")
                        .arg(GnomeCustomKeybindings::maxEntries);
        return false;
    }
    const QString path = GnomeCustomKeybindings::pathFor(name);
    if (const QString holder = holderOf(*accelerator, name); !holder.isEmpty()) {
        m_problem = QStringLiteral("GNOME’s “%1” shortcut uses this combination.").arg(holder);
        // Our earlier entry for this name is dropped too, so the old combination no longer runs
        // the command.
        forgetHotKey(name);
        return false;
    }
    const Settings entry = open(custom, m_settingsBackend, path);
    // The three keys go in one delayed apply, so the entry changes all at once.
    g_settings_delay(entry.get());
    g_settings_set_string(entry.get(), "name", entryName);
    g_settings_set_string(entry.get(), "command", m_commandLine.toUtf8().constData());
    g_settings_set_string(entry.get(), "binding", accelerator->toUtf8().constData());
    g_settings_apply(entry.get());
    const QStringList edited = GnomeCustomKeybindings::withEntry(paths, path);
    // The list is written only when it changes; on a second registration the path is already
    // listed and the list is left as it is.
    if (edited != paths) {
        setCustomPaths(edited);
    }
    return true;
}

void GnomeKeybindingHotKeyBackend::forgetHotKey(const QString &name)
{
    const QString path = GnomeCustomKeybindings::pathFor(name);
    const QStringList paths = customPaths();
    // The list is left untouched when it is too long or lacks our path.
    if (paths.size() <= GnomeCustomKeybindings::maxEntries && paths.contains(path)) {
        setCustomPaths(GnomeCustomKeybindings::withoutEntry(paths, path));
    }
    // The entry's keys are reset whether or not it was listed, so an unlisted leftover is cleared
    // too.
    if (const Settings entry = open(lookUp(customSchema), m_settingsBackend, path)) {
        for (const char *key : { "name", "command", "binding" }) {
            g_settings_reset(entry.get(), key);
        }
    }
}
