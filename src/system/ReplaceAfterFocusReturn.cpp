/*
 * Carries out the replace for a panel that holds the focus, or falls back to a plain copy. It
 * first asks for keystroke access. Without it, it only clears the clipboard and writes the text as
 * plain text. With access it saves the clipboard, puts the text on it as a transient string,
 * closes the panel and waits for the source application to be active again. It then sends Ctrl+V,
 * pauses so the paste can fetch the text, and restores the saved contents. notice maps each
 * Outcome to the message shown, reusing the SelectionService error texts for the two clipboard
 * cases.
 */
#include "ReplaceAfterFocusReturn.h"

#include "Clipboard.h"
#include "ClipboardSnapshot.h"
#include "KeyEvents.h"
#include "PrecisePause.h"
#include "SelectionService.h"

namespace {

constexpr QKeyCombination pasteKeys(Qt::ControlModifier, Qt::Key_V);

// Offers the same UTF-8 bytes under both the bare and the charset-qualified plain-text type in a
// single item.
QList<ClipboardItem> plainText(const QString &text)
{
    ClipboardItem item;
    const QByteArray utf8 = text.toUtf8();
    item.insert(QStringLiteral("text/plain"), utf8);
    item.insert(QStringLiteral("text/plain;charset=utf-8"), utf8);
    return { item };
}

}

QString ReplaceAfterFocusReturn::notice(Outcome outcome)
{
    switch (outcome) {
    case Outcome::pasted:
        return {};
    case Outcome::copiedInstead:
        return QStringLiteral("Copied. Press Ctrl+V to paste it.");
    case Outcome::clipboardNotSaved:
        return SelectionService::ReplaceError::clipboardNotSaved().errorDescription();
    case Outcome::focusNotBack:
        return QStringLiteral("The app you came from didn’t get the focus back, so nothing was pasted.");
    case Outcome::clipboardNotRestored:
        return SelectionService::ReplaceError::clipboardNotRestored().errorDescription();
    }
    return {};
}

QCoro::Task<ReplaceAfterFocusReturn::Outcome> ReplaceAfterFocusReturn::replace(Services services, Durations durations,
    QString text, std::optional<RunningApplication> source, std::function<void()> closePanel)
{
    Clipboard *clipboard = services.clipboard;
    KeyEvents::Access access = KeyEvents::Access::unavailable;
    // A null keyEvents leaves access unavailable, so only the copy happens; this is also what
    // keeps the postKeystroke call further down from ever running with a null keyEvents.
    if (services.keyEvents) {
        QCoro::Task<KeyEvents::Access> preparing = services.keyEvents->prepareKeystrokes();
        access = co_await std::move(preparing);
    }
    if (access != KeyEvents::Access::granted) {
        if (clipboard) {
            QCoro::Task<> clearing = clipboard->clearContents();
            co_await std::move(clearing);
            QCoro::Task<> writing = clipboard->writeItems(plainText(text));
            co_await std::move(writing);
        }
        co_return Outcome::copiedInstead;
    }

    std::optional<ClipboardSnapshot> snapshot;
    if (clipboard) {
        QCoro::Task<std::optional<ClipboardSnapshot>> saving = ClipboardSnapshot::take(*clipboard);
        snapshot = co_await std::move(saving);
        // A failed save returns before the clipboard is written or the panel closed, so both stay
        // as they were.
        if (!snapshot) {
            co_return Outcome::clipboardNotSaved;
        }
        QCoro::Task<> clearing = clipboard->clearContents();
        co_await std::move(clearing);
        // Transient, so clipboard managers do not keep our stand-in text.
        QCoro::Task<> placing = clipboard->setTransientString(text);
        co_await std::move(placing);
    }
    if (closePanel) {
        closePanel();
    }

    // Without a workspace there is nothing to wait on, so the focus counts as back and the paste
    // goes out at once.
    bool back = true;
    if (services.workspace) {
        QCoro::Task<bool> waiting = services.workspace->waitUntilActive(source, durations.focusBack);
        back = co_await std::move(waiting);
    }
    // When the focus never came back, no keystroke is sent and no pause is spent, but the
    // clipboard is still restored below.
    if (back) {
        services.keyEvents->postKeystroke(pasteKeys);
        co_await precisePause(durations.restore);
    }
    // A snapshot exists only when a clipboard did, so dereferencing clipboard here is covered.
    if (snapshot) {
        QCoro::Task<bool> restoring = snapshot->restore(*clipboard);
        const bool restored = co_await std::move(restoring);
        if (!restored) {
            // A failed restore is reported as clipboardNotRestored only when the paste went out;
            // otherwise focusNotBack is what the user hears.
            co_return back ? Outcome::clipboardNotRestored : Outcome::focusNotBack;
        }
    }
    co_return back ? Outcome::pasted : Outcome::focusNotBack;
}
