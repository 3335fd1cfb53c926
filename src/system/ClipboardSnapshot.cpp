/*
 * Saves clipboard items whole or not at all, and puts them back by clearing, rewriting and
 * checking ownership.
 */
#include "ClipboardSnapshot.h"

QCoro::Task<std::optional<ClipboardSnapshot>> ClipboardSnapshot::take(const Clipboard &clipboard)
{
    QCoro::Task<ClipboardRead> reading = clipboard.items();
    ClipboardRead read = co_await std::move(reading);
    // An incomplete read gives no snapshot, never a partial one.
    if (read.outcome == ClipboardRead::Outcome::incomplete) {
        co_return std::nullopt;
    }
    ClipboardSnapshot snapshot;
    snapshot.items = std::move(read.items);
    co_return snapshot;
}

QCoro::Task<bool> ClipboardSnapshot::restore(Clipboard &clipboard) const
{
    co_await clipboard.clearContents();
    // With nothing written, ownership is not checked and the result is true.
    if (items.isEmpty()) {
        co_return true;
    }
    QCoro::Task<> written = clipboard.writeItems(items);
    co_await written;
    // A write the display refused leaves the clipboard to no one.
    co_return clipboard.ownsContents();
}
