#pragma once

#include "Clipboard.h"
#include "X11Support.h"

#include <QString>

#include <optional>

// Reading another program's selection (CLIPBOARD or PRIMARY) on a
// connection of our own, within one deadline. Run on a worker thread: each
// read waits for the owner.
namespace X11 {

// Every target the owner of `selection` (a name: "CLIPBOARD") offers, under
// Qt's names (the text targets are all text/plain); incomplete when the
// owner leaves one unanswered in time.
ClipboardRead readSelectionItems(SelectionReader &reader, const char *selection, Deadline deadline);

// The owner's plain text, from the first text target that yields it.
std::optional<QString> readSelectionString(SelectionReader &reader, const char *selection, Deadline deadline);

}
