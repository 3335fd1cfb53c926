#pragma once

#include "Clipboard.h"

#include <QCoroTask>
#include <QList>

#include <optional>

// The clipboard's contents saved for putting back later: one map from type
// to bytes per item, in the clipboard's order. An item none of whose types
// yielded data is kept as an empty map.
class ClipboardSnapshot
{
public:
    // Reads every item of the clipboard; nullopt when they could not all be
    // read, and so could not be put back: such a clipboard must not be
    // overwritten.
    static QCoro::Task<std::optional<ClipboardSnapshot>> take(const Clipboard &clipboard);

    // Clears the clipboard, then writes the saved items back in one call.
    // A snapshot without items leaves the clipboard empty. Yields whether the
    // clipboard holds the saved items again. The snapshot must outlive the
    // task.
    QCoro::Task<bool> restore(Clipboard &clipboard) const;

    QList<ClipboardItem> items;
};
