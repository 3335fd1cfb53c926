/*
 * Builds GNOME custom keybinding entries. It makes paths under the media-keys folder and edits the
 * list of entry paths while keeping other entries in their order. It also makes a shell-style
 * command line in which each word is single-quoted unless it holds only characters the parser
 * takes as they are.
 */
#include "GnomeCustomKeybindings.h"

namespace GnomeCustomKeybindings {

QString folder()
{
    return QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
}

QString pathFor(const QString &name)
{
    return folder() + QStringLiteral("tralvento-") + name + u'/';
}

QStringList withEntry(const QStringList &paths, const QString &ours)
{
    // Only duplicates of ours are dropped, and ours keeps its first place: [a, x, b, x] with ours
    // x gives [a, x, b], while [a] gives [a, x].
    QStringList edited;
    bool seen = false;
    for (const QString &path : paths) {
        if (path == ours) {
            if (seen) {
                continue;
            }
            seen = true;
        }
        edited.append(path);
    }
    if (!seen) {
        edited.append(ours);
    }
    return edited;
}

QStringList withoutEntry(const QStringList &paths, const QString &ours)
{
    QStringList edited = paths;
    edited.removeAll(ours);
    return edited;
}

bool isValidPath(const QString &path)
{
    // A path must start and end with a slash and have no empty segment: /a/b/ passes, while /a//b/
    // and /a fail.
    if (!path.startsWith(u'/') || !path.endsWith(u'/') || path.contains(QStringLiteral("//"))) {
        return false;
    }
    for (const QChar c : path) {
        // dconf paths are ASCII without spaces.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            return false;
        }
    }
    return true;
}

namespace {

// Single quotes take every character as it is but the single quote itself,
// which closes, is escaped and reopens.
QString quoted(const QString &word)
{
    QString escaped = word;
    // For example, it's becomes 'it'\''s'.
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

// A word the parser takes as it is.
bool isPlain(const QString &word)
{
    if (word.isEmpty()) {
        return false;
    }
    for (const QChar c : word) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_' && c != u'.' && c != u'/') {
            return false;
        }
    }
    return true;
}

}

QString commandLine(const QString &program, const QStringList &arguments)
{
    // The program is always quoted. An empty argument is not plain, so it becomes ''.
    QStringList words { quoted(program) };
    for (const QString &argument : arguments) {
        words.append(isPlain(argument) ? argument : quoted(argument));
    }
    return words.join(u' ');
}

}
