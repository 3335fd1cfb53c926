/*
 * Keeps clipboard contents in memory for tests, with every change going through replace(), which
 * stores the items, clears the nothing and slow modes, sets ownership and transience and bumps the
 * change count. Reads turn listed items into maps, leaving out types with no data, unless the
 * nothing or slow mode overrides them. Each asynchronous operation takes effect when called, then
 * awaits completion(), which resumes on a later event-loop turn only when answerLater is set.
 */
#include "FakeClipboard.h"

namespace {

// Every type gets data here, so converted items never hold an undelivered type.
FakeClipboard::ListedItem listed(const ClipboardItem &item)
{
    FakeClipboard::ListedItem result;
    for (auto it = item.cbegin(); it != item.cend(); ++it) {
        result.append({ it.key(), it.value() });
    }
    return result;
}

}

QString FakeClipboard::plainTextType()
{
    return QStringLiteral("text/plain;charset=utf-8");
}

void FakeClipboard::setExternalItems(const QList<ListedItem> &items)
{
    replace(items, false, false);
}

void FakeClipboard::setExternalItems(const QList<ClipboardItem> &items)
{
    QList<ListedItem> converted;
    for (const ClipboardItem &item : items) {
        converted.append(listed(item));
    }
    replace(converted, false, false);
}

void FakeClipboard::setExternalString(const QString &text)
{
    // Plain text is kept as UTF-8 under plainTextType().
    replace({ ListedItem { { plainTextType(), text.toUtf8() } } }, false, false);
}

void FakeClipboard::setReportsNothing()
{
    replace({}, false, false);
    // Set after replace(), which clears this flag; the other order would lose it.
    m_reportsNothing = true;
}

void FakeClipboard::setSlowExternalItems(const QList<ClipboardItem> &items)
{
    setExternalItems(items);
    // Set after setExternalItems(), which resets m_slow through replace().
    m_slow = true;
}

std::optional<QList<ClipboardItem>> FakeClipboard::currentItems() const
{
    if (m_reportsNothing) {
        return std::nullopt;
    }
    QList<ClipboardItem> result;
    for (const ListedItem &item : m_items) {
        ClipboardItem map;
        for (const auto &[type, data] : item) {
            // Undelivered types are dropped; an item with none delivered stays in the list as an
            // empty map.
            if (data) {
                map.insert(type, *data);
            }
        }
        result.append(map);
    }
    return result;
}

QCoro::Task<ClipboardRead> FakeClipboard::items() const
{
    ClipboardRead result;
    // Slow mode reports incomplete with no items although items are stored; nothing mode leaves
    // the default ClipboardRead.
    if (m_slow) {
        result.outcome = ClipboardRead::Outcome::incomplete;
    } else if (std::optional<QList<ClipboardItem>> items = currentItems()) {
        result = ClipboardRead { ClipboardRead::Outcome::read, *items };
    }
    // The result is taken before waiting, so changes made during a deferred completion are not
    // seen.
    co_await completion();
    co_return result;
}

QCoro::Task<> FakeClipboard::clearContents()
{
    writeLog.append(QStringLiteral("clear"));
    // A clear leaves the clipboard empty but ours.
    replace({}, true, false);
    co_await completion();
}

QCoro::Task<> FakeClipboard::writeItems(QList<ClipboardItem> items)
{
    writeLog.append(QStringLiteral("write"));
    // A refused write still logs, empties the clipboard, leaves it not ours and bumps the change
    // count.
    if (refusesWrites) {
        replace({}, false, false);
        co_await completion();
        co_return;
    }
    QList<ListedItem> converted;
    for (const ClipboardItem &item : std::as_const(items)) {
        converted.append(listed(item));
    }
    replace(converted, true, false);
    co_await completion();
}

QCoro::Task<std::optional<QString>> FakeClipboard::string() const
{
    std::optional<QString> result = m_slow ? std::nullopt : currentString();
    co_await completion();
    co_return result;
}

std::optional<QString> FakeClipboard::currentString() const
{
    // The first plain-text entry with data wins: if item one lacks text and item two has it, item
    // two's is returned.
    for (const ListedItem &item : m_items) {
        for (const auto &[type, data] : item) {
            if (type == plainTextType() && data) {
                return QString::fromUtf8(*data);
            }
        }
    }
    return std::nullopt;
}

QCoro::Task<> FakeClipboard::setTransientString(QString text)
{
    writeLog.append(QStringLiteral("transient"));
    // Owned and transient, unlike an external string.
    replace({ ListedItem { { plainTextType(), text.toUtf8() } } }, true, true);
    co_await completion();
}

void FakeClipboard::replace(const QList<ListedItem> &items, bool owned, bool transient)
{
    m_items = items;
    m_reportsNothing = false;
    m_slow = false;
    m_owned = owned;
    m_transient = transient;
    // Bumped on every replace, even when the contents are unchanged.
    ++m_changeCount;
}
