#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One clipboard item: each offered type with its bytes.
using ClipboardItem = QHash<QString, QByteArray>;

// What a read of every item yields.
struct ClipboardRead
{
    enum class Outcome {
        // `items` holds every item, each with the bytes of every type its
        // owner handed over; a type the owner refused is left out.
        read,
        // The clipboard reports nothing at all.
        nothing,
        // The owner did not hand everything over in time, sent more than
        // one read takes in, or the connection to it failed: what it holds
        // is not known in full, and `items` is empty.
        incomplete,
    };

    Outcome outcome = Outcome::nothing;
    QList<ClipboardItem> items;
};

// The desktop clipboard (CLIPBOARD on X11). Reading another program's
// contents waits for that program, so reads are awaitable and never block
// the main thread; writes take effect before their task completes. Main
// thread only; the object must outlive the tasks it returns.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Every item with every offered type's bytes. Bookkeeping targets of the
    // protocol are left out.
    virtual QCoro::Task<ClipboardRead> items() const = 0;

    // Increases on every change of the clipboard's contents, ours included.
    virtual qint64 changeCount() const = 0;

    virtual QCoro::Task<> clearContents() = 0;

    // Replaces the contents with these items, every byte as given.
    virtual QCoro::Task<> writeItems(QList<ClipboardItem> items) = 0;

    // The plain text on the clipboard, if any.
    virtual QCoro::Task<std::optional<QString>> string() const = 0;

    // Puts plain text on the clipboard, marked as transient so clipboard
    // managers do not record it.
    virtual QCoro::Task<> setTransientString(QString text) = 0;

    // Whether this process currently owns (serves) the clipboard.
    virtual bool ownsContents() const = 0;
};
