#pragma once

#include "Clipboard.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <optional>

// An in-memory clipboard. Items are kept as the types they list, in order;
// a type may list no data (the owner failed to deliver it), which items()
// leaves out like a real clipboard read does.
class FakeClipboard : public Clipboard
{
public:
    using ListedItem = QList<QPair<QString, std::optional<QByteArray>>>;

    // The type string() and setTransientString() use.
    static QString plainTextType();

    // Another program takes the clipboard with these items.
    void setExternalItems(const QList<ListedItem> &items);
    void setExternalItems(const QList<ClipboardItem> &items);
    // Another program takes the clipboard with only plain text.
    void setExternalString(const QString &text);
    // The clipboard reports nothing at all (not even an empty list).
    void setReportsNothing();

    std::optional<QList<ClipboardItem>> items() const override;
    qint64 changeCount() const override
    {
        ++changeCountQueries;
        return m_changeCount;
    }
    void clearContents() override;
    void writeItems(const QList<ClipboardItem> &items) override;
    std::optional<QString> string() const override;
    void setTransientString(const QString &text) override;
    bool ownsContents() const override { return m_owned; }

    // The items as stored, for checking what was written.
    const QList<ListedItem> &listedItems() const { return m_items; }
    bool isTransient() const { return m_transient; }

    // Every call of the writing operations, in order: "clear", "write",
    // "transient".
    QStringList writeLog;
    mutable int changeCountQueries = 0;

private:
    void replace(const QList<ListedItem> &items, bool owned, bool transient);

    QList<ListedItem> m_items;
    bool m_reportsNothing = false;
    bool m_owned = false;
    bool m_transient = false;
    qint64 m_changeCount = 0;
};
