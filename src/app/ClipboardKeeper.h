#pragma once

#include "Clipboard.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// On X11, and on Wayland through data-control or Xwayland, the owner of the
// clipboard serves its contents only while it runs. A command, or the
// resident program quitting, that ends owning the clipboard hands the
// contents to a detached keeper process, which serves them until another
// program takes the clipboard. The bytes travel in a private file (0600, in the runtime
// directory) that the keeper deletes as soon as it has read it; they never
// appear on a command line.
class ClipboardKeeper
{
public:
    ClipboardKeeper() = delete;

    // The hidden command that runs the keeper: `<program> keep-clipboard FILE`.
    static QString commandName();

    // When this process owns a non-empty clipboard, starts the keeper and
    // completes once the keeper has taken the clipboard over, or after
    // `deadline`. Otherwise completes at once.
    static QCoro::Task<> handOver(Clipboard *clipboard, QString program, std::chrono::milliseconds deadline);

    // Losing the clipboard is noticed by polling: the keeper has nothing else
    // to do, and a quarter second is soon enough to quit.
    static constexpr std::chrono::milliseconds ownershipPoll { 250 };

    // The keeper: takes the clipboard with the items in `handOverFile` and
    // completes when another program takes it, looking every `poll`. Yields
    // the exit code.
    static QCoro::Task<int> keep(Clipboard *clipboard, QString handOverFile, std::chrono::milliseconds poll = ownershipPoll);

    // Writes the items to a new private file; yields its path.
    static std::optional<QString> writeHandOverFile(const QList<ClipboardItem> &items);
    // Reads a file written by writeHandOverFile and deletes it. A file that is
    // not one of ours is left alone.
    static std::optional<QList<ClipboardItem>> takeHandOverFile(const QString &path);
};
