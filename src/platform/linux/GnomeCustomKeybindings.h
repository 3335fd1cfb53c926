#pragma once

#include <QString>
#include <QStringList>

// The edits of GNOME's list of custom keybindings (media-keys'
// custom-keybindings: the settings paths of the entries), kept apart from
// GSettings. Each keeps the user's own entries as they are, in their order,
// even where they look odd.
namespace GnomeCustomKeybindings {

// The most entries a list may have for us to edit or read it.
constexpr qsizetype maxEntries = 1000;

// Where the entries live; ours is one folder below.
QString folder();
// Our entry's path for the shortcut registered under `name`.
QString pathFor(const QString &name);

// `paths` with `ours` in it exactly once: where it was first, or at the end.
QStringList withEntry(const QStringList &paths, const QString &ours);
// `paths` without `ours`.
QStringList withoutEntry(const QStringList &paths, const QString &ours);

// Whether GSettings takes `path` as a relocatable schema's path: absolute,
// ending in '/', no empty segment.
bool isValidPath(const QString &path);

// The command line that runs `program` with `arguments`, each quoted for
// GLib's shell-like parsing, which GNOME uses for the command, so that no
// character of theirs can change what runs.
QString commandLine(const QString &program, const QStringList &arguments);

}
