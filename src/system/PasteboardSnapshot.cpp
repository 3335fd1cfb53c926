/*
 * Saves the clipboard's items and writes them back after clearing it.
 */
#include "PasteboardSnapshot.h"

QCoro::Task<PasteboardSnapshot> PasteboardSnapshot::take(const Clipboard &clipboard)
{
    PasteboardSnapshot snapshot;
    std::optional<QList<ClipboardItem>> items = co_await clipboard.items();
    // A failed read keeps the items empty, so restore then only clears the clipboard.
    if (items) {
        snapshot.items = std::move(*items);
    }
    co_return snapshot;
}

QCoro::Task<> PasteboardSnapshot::restore(Clipboard &clipboard) const
{
    co_await clipboard.clearContents();
    if (items.isEmpty()) {
        co_return;
    }
    QCoro::Task<> written = clipboard.writeItems(items);
    co_await written;
}
