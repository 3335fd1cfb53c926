#include "X11SelectionRead.h"

#include "ClipboardFormats.h"
#include "SelectionReadBudget.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace X11 {

namespace {

using ClipboardFormats::plainText;
using ClipboardFormats::uriList;

// The conversions of one read of another owner's selection, all within one
// deadline and one budget of bytes. Once the owner leaves one unanswered or
// sends too much, the read is incomplete and nothing more is asked.
class OwnerRead
{
public:
    // `reader` must be valid.
    OwnerRead(SelectionReader &reader, xcb_atom_t selection, Deadline deadline)
        : m_reader(reader), m_deadline(deadline), m_selection(selection)
    {
    }

    xcb_connection_t *connection() const { return m_reader.connection(); }
    xcb_window_t owner() const { return m_reader.owner(m_selection); }
    // False as well once the connection has failed, whatever it was asked.
    bool isComplete() const { return m_complete && m_reader.isValid(); }

    // The owner's bytes for `target`; nullopt when it refuses, gives
    // nothing, or does not answer.
    std::optional<QByteArray> bytes(xcb_atom_t target)
    {
        if (!m_complete) {
            return std::nullopt;
        }
        std::optional<QByteArray> answer = m_reader.convert(m_selection, target, m_deadline, m_budget.left());
        m_complete = m_reader.lastConversionAnswered();
        if (!answer || answer->isEmpty()) {
            return std::nullopt;
        }
        return m_budget.keep(*answer);
    }

private:
    SelectionReader &m_reader;
    Deadline m_deadline;
    xcb_atom_t m_selection;
    SelectionReadBudget m_budget;
    bool m_complete = true;
};

// The targets another owner offers, by atom and name.
struct Target
{
    xcb_atom_t atom = XCB_ATOM_NONE;
    QByteArray name;
};

std::optional<QList<Target>> offeredTargets(OwnerRead &read)
{
    xcb_connection_t *c = read.connection();
    const std::optional<QByteArray> list = read.bytes(atom(c, "TARGETS"));
    if (!list || list->size() < qsizetype(sizeof(xcb_atom_t))) {
        return std::nullopt;
    }
    QList<xcb_atom_t> atoms(list->size() / qsizetype(sizeof(xcb_atom_t)));
    std::memcpy(atoms.data(), list->constData(), size_t(atoms.size()) * sizeof(xcb_atom_t));

    // All names asked for at once, then collected.
    QList<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (const xcb_atom_t atom : std::as_const(atoms)) {
        cookies.append(xcb_get_atom_name(c, atom));
    }
    QList<Target> targets;
    for (qsizetype i = 0; i < atoms.size(); ++i) {
        const Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookies.at(i), nullptr));
        if (reply && atoms.at(i) != XCB_ATOM_NONE) {
            targets.append({ atoms.at(i), QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())) });
        }
    }
    return targets;
}

const Target *findTarget(const QList<Target> &targets, const QByteArray &name)
{
    const auto found = std::find_if(targets.cbegin(), targets.cend(), [&](const Target &target) { return target.name == name; });
    return found == targets.cend() ? nullptr : &*found;
}

// The name Qt gives a target: the text targets are all plain text to it, and
// a browser's URL target stands for a URI list. Empty for the ones that are
// not contents.
QString qtName(const QByteArray &target)
{
    if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT") {
        return plainText;
    }
    if (target == "text/x-moz-url") {
        return uriList;
    }
    const QString name = QString::fromLatin1(target);
    return ClipboardFormats::isBookkeeping(name) ? QString() : name;
}

// Plain text as UTF-8, from the first text target that yields it, in the
// order Qt asks for them: UTF-8, then Latin-1, then an untyped one.
std::optional<QByteArray> plainTextBytes(OwnerRead &read, const QList<Target> &targets, bool charsetFirst)
{
    struct Source
    {
        QByteArray target;
        bool latin1;
    };
    QList<Source> sources { { "UTF8_STRING", false }, { "STRING", true }, { "TEXT", true }, { "text/plain", false } };
    if (charsetFirst) {
        sources.prepend({ "text/plain;charset=utf-8", false });
    }
    for (const Source &source : std::as_const(sources)) {
        const Target *target = findTarget(targets, source.target);
        if (!target) {
            continue;
        }
        if (const std::optional<QByteArray> bytes = read.bytes(target->atom)) {
            return source.latin1 ? QString::fromLatin1(*bytes).toUtf8() : *bytes;
        }
    }
    return std::nullopt;
}

// A browser's URL target: UTF-16, the address on the first line, a title
// after it.
QByteArray uriListFromMozUrl(const QByteArray &bytes)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    return text.section(u'\n', 0, 0).trimmed().toUtf8() + "\r\n";
}

ClipboardRead readItems(SelectionReader &reader, xcb_atom_t selection, Deadline deadline)
{
    // Without a connection of our own another owner's contents cannot be
    // known; whoever reads must not take them for nothing.
    const ClipboardRead incomplete { ClipboardRead::Outcome::incomplete, {} };
    if (!reader.isValid()) {
        return incomplete;
    }
    OwnerRead read(reader, selection, deadline);
    if (read.owner() == XCB_WINDOW_NONE) {
        return read.isComplete() ? ClipboardRead() : incomplete;
    }
    const std::optional<QList<Target>> targets = offeredTargets(read);
    if (!read.isComplete()) {
        return incomplete;
    }
    // An owner that lists nothing reports nothing at all.
    if (!targets) {
        return ClipboardRead();
    }
    ClipboardItem item;
    QSet<QString> asked;
    for (const Target &target : *targets) {
        const QString type = qtName(target.name);
        if (type.isEmpty() || asked.contains(type)) {
            continue;
        }
        asked.insert(type);
        std::optional<QByteArray> bytes;
        if (type == plainText) {
            bytes = plainTextBytes(read, *targets, false);
        } else if (type == uriList && !findTarget(*targets, "text/uri-list")) {
            bytes = read.bytes(target.atom);
            if (bytes) {
                bytes = uriListFromMozUrl(*bytes);
            }
        } else {
            const Target *exact = findTarget(*targets, type.toLatin1());
            bytes = read.bytes(exact ? exact->atom : target.atom);
        }
        if (!read.isComplete()) {
            return incomplete;
        }
        // The owner's refusal reads as no bytes.
        if (bytes) {
            item.insert(type, *bytes);
        }
    }
    return ClipboardRead { ClipboardRead::Outcome::read, { item } };
}

std::optional<QString> readString(SelectionReader &reader, xcb_atom_t selection, Deadline deadline)
{
    if (!reader.isValid()) {
        return std::nullopt;
    }
    OwnerRead read(reader, selection, deadline);
    if (read.owner() == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    xcb_connection_t *c = read.connection();
    // An owner that does not list its targets is still asked for text.
    const QList<Target> targets
        = offeredTargets(read).value_or(QList<Target> { { atom(c, "UTF8_STRING"), "UTF8_STRING" }, { XCB_ATOM_STRING, "STRING" } });
    std::optional<QByteArray> bytes = plainTextBytes(read, targets, true);
    if (!bytes) {
        return std::nullopt;
    }
    // C strings sometimes come with their terminator.
    if (bytes->endsWith('\0')) {
        bytes->chop(1);
    }
    return QString::fromUtf8(*bytes);
}

}

ClipboardRead readSelectionItems(SelectionReader &reader, const char *selection, Deadline deadline)
{
    if (!reader.isValid()) {
        return ClipboardRead { ClipboardRead::Outcome::incomplete, {} };
    }
    return readItems(reader, atom(reader.connection(), selection), deadline);
}

std::optional<QString> readSelectionString(SelectionReader &reader, const char *selection, Deadline deadline)
{
    if (!reader.isValid()) {
        return std::nullopt;
    }
    return readString(reader, atom(reader.connection(), selection), deadline);
}

}
