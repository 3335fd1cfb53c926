#include "FakeClipboard.h"

namespace {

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
    replace({ ListedItem { { plainTextType(), text.toUtf8() } } }, false, false);
}

void FakeClipboard::setReportsNothing()
{
    replace({}, false, false);
    m_reportsNothing = true;
}

std::optional<QList<ClipboardItem>> FakeClipboard::items() const
{
    if (m_reportsNothing) {
        return std::nullopt;
    }
    QList<ClipboardItem> result;
    for (const ListedItem &item : m_items) {
        ClipboardItem map;
        for (const auto &[type, data] : item) {
            if (data) {
                map.insert(type, *data);
            }
        }
        result.append(map);
    }
    return result;
}

void FakeClipboard::clearContents()
{
    writeLog.append(QStringLiteral("clear"));
    replace({}, true, false);
}

void FakeClipboard::writeItems(const QList<ClipboardItem> &items)
{
    writeLog.append(QStringLiteral("write"));
    QList<ListedItem> converted;
    for (const ClipboardItem &item : items) {
        converted.append(listed(item));
    }
    replace(converted, true, false);
}

std::optional<QString> FakeClipboard::string() const
{
    for (const ListedItem &item : m_items) {
        for (const auto &[type, data] : item) {
            if (type == plainTextType() && data) {
                return QString::fromUtf8(*data);
            }
        }
    }
    return std::nullopt;
}

void FakeClipboard::setTransientString(const QString &text)
{
    writeLog.append(QStringLiteral("transient"));
    replace({ ListedItem { { plainTextType(), text.toUtf8() } } }, true, true);
}

void FakeClipboard::replace(const QList<ListedItem> &items, bool owned, bool transient)
{
    m_items = items;
    m_reportsNothing = false;
    m_owned = owned;
    m_transient = transient;
    ++m_changeCount;
}
