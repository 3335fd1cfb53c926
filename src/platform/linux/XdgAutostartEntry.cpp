/*
 * Writes, reads back and removes one desktop entry in an autostart directory. registerItem quotes
 * the program and its arguments with execValue, applies the string escapes with escapeString and
 * saves the text through QSaveFile. isEnabled reverses the path: readDesktopEntry undoes the
 * string escapes, execArguments splits Exec, and the first argument's canonical executable must
 * match the configured program. Each encoder and its decoder must stay inverse for an entry this
 * class wrote to read back as enabled. unregisterItem deletes the file and treats an absent file
 * as success.
 */
#include "XdgAutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Undoes the escapes of a desktop entry string value.
QString unescapeString(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the very end is kept as an ordinary character.
        if (c != u'\\' || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        // Consumes the escaped character too, so "a\sb" becomes "a b" in one step.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's':
            result.append(u' ');
            break;
        case u'n':
            result.append(u'\n');
            break;
        case u't':
            result.append(u'\t');
            break;
        case u'r':
            result.append(u'\r');
            break;
        case u'\\':
            result.append(u'\\');
            break;
        default:
            // An unknown escape keeps both characters, so "\q" stays "\q".
            result.append(c);
            result.append(next);
        }
    }
    return result;
}

// Plain spaces stay literal; only the characters that would otherwise break the value, or be read
// back as escapes, are written as escapes.
QString escapeString(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            result.append(u"\\\\");
            break;
        case u'\n':
            result.append(u"\\n");
            break;
        case u'\t':
            result.append(u"\\t");
            break;
        case u'\r':
            result.append(u"\\r");
            break;
        default:
            result.append(c);
        }
    }
    return result;
}

// The unlocalised keys of the [Desktop Entry] group; nullopt when the file
// cannot be read.
std::optional<QHash<QString, QString>> readDesktopEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QHash<QString, QString> entry;
    bool inDesktopEntry = false;
    // The whole file is decoded as UTF-8 and split on newlines; the trim below also drops the
    // carriage return of CRLF lines.
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            // Any other group header ends the section, so its keys are skipped. A key repeated
            // inside the section keeps its last value.
            inDesktopEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inDesktopEntry || equals < 0) {
            continue;
        }
        const QStringView key = line.left(equals).trimmed();
        // Localised keys such as Name[fr] are skipped, so only the plain key is seen.
        if (!key.contains(u'[')) {
            entry.insert(key.toString(), unescapeString(line.mid(equals + 1).trimmed()));
        }
    }
    return entry;
}

bool isTrue(const QHash<QString, QString> &entry, const QString &key)
{
    // Only the exact text "true" counts. A missing key reads as an empty string, so neither isTrue
    // nor isFalse holds for it.
    return entry.value(key) == u"true";
}

bool isFalse(const QHash<QString, QString> &entry, const QString &key)
{
    return entry.value(key) == u"false";
}

// The Exec value of a command line: every argument quoted, with the
// characters desktop entries reserve inside quotes escaped and "%" doubled.
QString execValue(const QStringList &commandLine)
{
    QStringList quoted;
    for (QString argument : commandLine) {
        // Percent signs are doubled before quoting. For example, a%b"c becomes "a%%b\"c".
        argument.replace(u'%', u"%%"_s);
        QString word = u"\""_s;
        for (const QChar c : std::as_const(argument)) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                word.append(u'\\');
            }
            word.append(c);
        }
        word.append(u'"');
        quoted.append(word);
    }
    return quoted.join(u' ');
}

// The arguments of an Exec value (string escapes already undone), with "%%"
// back to "%"; nullopt when a quote is left open.
std::optional<QStringList> execArguments(const QString &value)
{
    QStringList arguments;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Space and tab outside quotes separate arguments. A quoted part joins the word around it,
        // so ab"c d" yields the single argument abc d.
        if (c == u' ' || c == u'\t') {
            if (inWord) {
                arguments.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c != u'"') {
            word.append(c);
            continue;
        }
        bool closed = false;
        for (++i; i < value.size(); ++i) {
            const QChar q = value[i];
            if (q == u'"') {
                closed = true;
                break;
            }
            // A backslash before any other character is kept, and that character is read on the
            // next pass, so \n inside quotes stays as those two characters.
            if (q == u'\\' && i + 1 < value.size()) {
                const QChar next = value[i + 1];
                if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                    word.append(next);
                    ++i;
                    continue;
                }
            }
            word.append(q);
        }
        if (!closed) {
            return std::nullopt;
        }
    }
    if (inWord) {
        arguments.append(word);
    }
    for (QString &argument : arguments) {
        // The doubled percent is undone only after splitting, so a field code such as %f stays in
        // its argument as literal text.
        argument.replace(u"%%"_s, u"%"_s);
    }
    return arguments;
}

// The executable file a program named in an Exec line runs, canonical;
// empty when that program is gone.
QString executableFile(const QString &named)
{
    // A name containing a slash is taken as a path; otherwise it is searched for on PATH. The
    // canonical path resolves symlinks, so a symlink and its target compare equal.
    const QFileInfo info(named.contains(u'/') ? named : QStandardPaths::findExecutable(named));
    return info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
}

bool isSameProgram(const QString &named, const QString &program)
{
    const QString file = executableFile(named);
    // When the named program is gone the result is false, even if the configured program is gone
    // too.
    return !file.isEmpty() && file == executableFile(program);
}

}

XdgAutostartEntry::XdgAutostartEntry(const QString &autostartDirectory, const QString &program, const QStringList &arguments)
    : m_directory(autostartDirectory), m_program(program), m_arguments(arguments)
{
}

QString XdgAutostartEntry::defaultAutostartDirectory()
{
    // Resolves under the user's generic configuration directory.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s;
}

QString XdgAutostartEntry::currentProgram()
{
    // The launcher names itself here: the program users start, not the one
    // it hands over to.
    const QString launcher = qEnvironmentVariable("TRALVENTO_PROGRAM");
    // A relative path, or one that is not an executable file, is ignored and the running
    // executable is used instead.
    if (QFileInfo(launcher).isAbsolute() && !executableFile(launcher).isEmpty()) {
        return launcher;
    }
    return QCoreApplication::applicationFilePath();
}

QString XdgAutostartEntry::entryFileName()
{
    return u"org.tralvento.Tralvento.desktop"_s;
}

QString XdgAutostartEntry::entryPath() const
{
    // The directory is not checked or created here; registerItem creates it.
    return m_directory + u'/' + entryFileName();
}

bool XdgAutostartEntry::isEnabled() const
{
    const auto entry = readDesktopEntry(entryPath());
    // An unreadable file counts as disabled, as does Hidden=true or
    // X-GNOME-Autostart-enabled=false. A missing enabled key leaves the entry enabled.
    if (!entry || isTrue(*entry, u"Hidden"_s) || isFalse(*entry, u"X-GNOME-Autostart-enabled"_s)) {
        return false;
    }
    const auto arguments = execArguments(entry->value(u"Exec"_s));
    // An Exec with an unclosed quote, or with no words, counts as disabled.
    if (!arguments || arguments->isEmpty()) {
        return false;
    }
    return isSameProgram(arguments->first(), m_program);
}

std::optional<QString> XdgAutostartEntry::registerItem()
{
    const QString path = entryPath();
    // Refuses before touching the disk when the program is not an executable file.
    if (executableFile(m_program).isEmpty()) {
        return u"Could not write %1: %2 is not an executable program"_s.arg(path, m_program);
    }
    // A failure here shows up as the file's error below.
    QDir().mkpath(m_directory);
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the previous entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return u"Could not write %1: %2"_s.arg(path, file.errorString());
    }
    const QString text = u"[Desktop Entry]\n"
                         u"Type=Application\n"
                         u"Name=Tralvento\n"
                         u"Exec="_s
        + escapeString(execValue(QStringList { m_program } + m_arguments))
        + u"\n"
          u"TryExec="_s
        + escapeString(m_program)
        + u"\n"
          u"Icon=org.tralvento.Tralvento\n"
          u"Terminal=false\n"
          u"X-GNOME-Autostart-enabled=true\n"_s;
    file.write(text.toUtf8());
    if (!file.commit()) {
        return u"Could not write %1: %2"_s.arg(path, file.errorString());
    }
    return std::nullopt;
}

std::optional<QString> XdgAutostartEntry::unregisterItem()
{
    const QString path = entryPath();
    const QFileInfo info(path);
    // A dangling symlink reports as not existing but is still removed; a path that is absent in
    // both senses is already unregistered.
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.remove()) {
        return u"Could not remove %1: %2"_s.arg(path, file.errorString());
    }
    return std::nullopt;
}
