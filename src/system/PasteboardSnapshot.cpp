#include "PasteboardSnapshot.h"

PasteboardSnapshot::PasteboardSnapshot(const Clipboard &clipboard) : items(clipboard.items().value_or(QList<ClipboardItem>()))
{
}

void PasteboardSnapshot::restore(Clipboard &clipboard) const
{
    clipboard.clearContents();
    if (items.isEmpty()) {
        return;
    }
    clipboard.writeItems(items);
}
