#pragma once

#include "Clipboard.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QStringList>

#include <coroutine>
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
    // Another program takes the clipboard with these items but hands them
    // over too slowly: items() reports an incomplete read, string() nothing.
    void setSlowExternalItems(const QList<ClipboardItem> &items);

    // Every call takes effect when it is made; it completes at once, or on a
    // later turn of the event loop with answerLater.
    QCoro::Task<ClipboardRead> items() const override;
    qint64 changeCount() const override
    {
        ++changeCountQueries;
        return m_changeCount;
    }
    QCoro::Task<> clearContents() override;
    QCoro::Task<> writeItems(QList<ClipboardItem> items) override;
    QCoro::Task<std::optional<QString>> string() const override;
    QCoro::Task<> setTransientString(QString text) override;
    bool ownsContents() const override { return m_owned; }

    // What the clipboard holds, read directly: what items() and string()
    // yield from an owner that answers in time.
    std::optional<QList<ClipboardItem>> currentItems() const;
    std::optional<QString> currentString() const;

    // The items as stored, for checking what was written.
    const QList<ListedItem> &listedItems() const { return m_items; }
    bool isTransient() const { return m_transient; }

    // Every call of the writing operations, in order: "clear", "write",
    // "transient".
    QStringList writeLog;
    mutable int changeCountQueries = 0;
    // As with another program's clipboard, whose answers take time.
    bool answerLater = false;
    // writeItems() fails as when the display refuses the claim: the clipboard
    // is left empty and not ours.
    bool refusesWrites = false;

private:
    struct Completion
    {
        bool later;
        bool await_ready() const noexcept { return !later; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept { }
    };
    Completion completion() const { return Completion { answerLater }; }

    void replace(const QList<ListedItem> &items, bool owned, bool transient);

    QList<ListedItem> m_items;
    bool m_reportsNothing = false;
    bool m_slow = false;
    bool m_owned = false;
    bool m_transient = false;
    qint64 m_changeCount = 0;
};
