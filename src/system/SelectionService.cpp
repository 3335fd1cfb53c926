/*
 * Implements capture and replace as static coroutines that each take their own copy of the
 * services and pauses (Run). Capture needs accessibility trust and tries the accessible selection
 * first. When that is blank it falls back to a simulated Ctrl+C: it checks keystroke access, saves
 * the clipboard when it is to be restored, waits for held keys to be released, posts the copy,
 * polls the clipboard's change count, reads the text and then restores. Replace brings the target
 * forward if it is not already in front, saves and overwrites the clipboard, waits for keys, posts
 * Ctrl+V and restores after a pause. Failures come back as CaptureError or ReplaceError values
 * that carry their user-facing text.
 */
#include "SelectionService.h"

#include "Accessibility.h"
#include "Clipboard.h"
#include "ClipboardSnapshot.h"
#include "KeyEvents.h"
#include "Logging.h"
#include "PrecisePause.h"
#include "Text.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Passed to focusedSelectedText as its time limit.
constexpr auto accessibilityTimeout = 400ms;
constexpr Qt::KeyboardModifiers watchedModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// With program()'s 20ms modifierPoll, waitForModifiers waits at most 30 × 20 = 600ms for the keys
// to come up.
constexpr int modifierPauses = 30;
// With program()'s 20ms copyPoll, the copy has 25 × 20 = 500ms to change the clipboard.
constexpr int copyPolls = 25;
constexpr QKeyCombination copyKeys(Qt::ControlModifier, Qt::Key_C);
constexpr QKeyCombination pasteKeys(Qt::ControlModifier, Qt::Key_V);

}

QString SelectionService::CaptureError::errorDescription() const
{
    switch (m_case) {
    case Case::notTrusted:
        return QStringLiteral("Tralvento needs Accessibility access to read selected text in other apps.");
    case Case::nothingSelected:
        return QStringLiteral("Nothing is selected. Highlight some corporate speak first.");
    case Case::clipboardNotSaved:
        return QStringLiteral("Your clipboard couldn’t be saved in time, so the selection wasn’t copied over it.");
    }
    return {};
}

QString SelectionService::ReplaceError::errorDescription() const
{
    switch (m_case) {
    case Case::clipboardNotSaved:
        return QStringLiteral("Your clipboard couldn’t be saved in time, so it was left as it is.");
    case Case::clipboardNotRestored:
        return QStringLiteral("The text was pasted, but your clipboard couldn’t be put back.");
    }
    return {};
}

// In field order: modifierPoll 20ms, copyPoll 20ms, activation 150ms, restore 450ms.
SelectionService::Pauses SelectionService::Pauses::program()
{
    return { 20ms, 20ms, 150ms, 450ms };
}

SelectionService::SelectionService(const Services &services, const Pauses &pauses) : m_run { services, pauses }
{
}

QCoro::Task<SelectionService::CaptureResult> SelectionService::captureSelection(bool restoreClipboard) const
{
    // m_run is copied into the coroutine, so a later setPauses leaves a run already started
    // unaffected.
    return capture(m_run, restoreClipboard);
}

QCoro::Task<std::optional<SelectionService::ReplaceError>> SelectionService::replaceSelection(
    QString text, std::optional<RunningApplication> application, bool restoreClipboard) const
{
    return replace(m_run, std::move(text), std::move(application), restoreClipboard);
}

QCoro::Task<SelectionService::CaptureResult> SelectionService::capture(Run run, bool restoreClipboard)
{
    const Services &services = run.services;
    // Read before the slower steps below, so it names the application that was in front when the
    // capture began.
    std::optional<RunningApplication> sourceApp;
    if (services.workspace) {
        sourceApp = services.workspace->activeApplication();
    }
    // A missing accessibility service counts as untrusted, so no copy is tried either.
    if (!services.accessibility || !services.accessibility->isProcessTrusted()) {
        qCDebug(lcCapture) << "Not allowed to read other programs: nothing read";
        co_return CaptureError::notTrusted();
    }

    const std::optional<QString> accessibilityText = co_await selectedTextViaAccessibility(run);
    // Blank accessible text is treated like none and falls through to the copy, which keeps
    // Capture's never-blank rule.
    if (accessibilityText && !Text::isBlank(*accessibilityText)) {
        qCDebug(lcCapture) << "Read" << accessibilityText->size() << "characters through accessibility";
        co_return Capture { *accessibilityText, false, sourceApp };
    }
    qCDebug(lcCapture) << (accessibilityText ? "The accessible selection is blank" : "Accessibility gave no selection")
                       << "- copying it instead";

    QCoro::Task<CopyResult> copying = selectedTextViaCopy(run, restoreClipboard);
    const CopyResult copied = co_await std::move(copying);
    // Only a failed save comes back as an error; every other way the copy can yield nothing
    // arrives as an empty or blank optional and ends in nothingSelected.
    if (const auto *error = std::get_if<CaptureError>(&copied)) {
        qCDebug(lcCapture) << "The clipboard could not be saved in time, so nothing was copied over it";
        co_return *error;
    }
    const std::optional<QString> &copiedText = std::get<std::optional<QString>>(copied);
    if (copiedText && !Text::isBlank(*copiedText)) {
        qCDebug(lcCapture) << "Read" << copiedText->size() << "characters through the copy";
        co_return Capture { *copiedText, true, sourceApp };
    }
    qCDebug(lcCapture) << (copiedText ? "The copy is blank" : "The copy gave no text") << "- nothing is selected";
    co_return CaptureError::nothingSelected();
}

QCoro::Task<std::optional<SelectionService::ReplaceError>> SelectionService::replace(
    Run run, QString text, std::optional<RunningApplication> application, bool restoreClipboard)
{
    const Services &services = run.services;
    // Without a known application or a workspace, the paste goes to whatever is in front.
    if (application && services.workspace) {
        const std::optional<RunningApplication> active = services.workspace->activeApplication();
        if (!active || *active != *application) {
            services.workspace->activate(*application);
            // This pause is spent only when an activation was requested. It gives the target 150ms
            // in program() to come forward before the clipboard is touched and the paste is sent.
            co_await precisePause(run.pauses.activation);
        }
    }

    Clipboard *clipboard = services.clipboard;
    std::optional<ClipboardSnapshot> snapshot;
    if (clipboard) {
        if (restoreClipboard) {
            QCoro::Task<std::optional<ClipboardSnapshot>> saving = ClipboardSnapshot::take(*clipboard);
            snapshot = co_await std::move(saving);
            if (!snapshot) {
                qCDebug(lcReplace) << "The clipboard could not be saved in time, so nothing was pasted";
                co_return ReplaceError::clipboardNotSaved();
            }
        }
        co_await clipboard->clearContents();
        // Transient, so clipboard managers do not keep our stand-in text.
        QCoro::Task<> placed = clipboard->setTransientString(text);
        co_await placed;
    } else {
        // The paste keystroke is still posted below, over whatever the clipboard holds.
        qCDebug(lcReplace) << "No clipboard to paste through";
    }

    QCoro::Task<bool> waiting = waitForModifiers(run);
    // A timeout only logs; the paste goes out regardless.
    if (!co_await std::move(waiting)) {
        qCDebug(lcReplace) << "Keys are still held; pasting anyway";
    }
    postKeystroke(run, pasteKeys);

    // Without a snapshot there is nothing to put back, so the restore pause is not spent either.
    if (!snapshot) {
        co_return std::nullopt;
    }
    // The old contents must not come back before the target has read the pasted text, or the paste
    // would insert them instead.
    co_await precisePause(run.pauses.restore);
    QCoro::Task<bool> restoring = snapshot->restore(*clipboard);
    const bool restored = co_await std::move(restoring);
    if (!restored) {
        qCDebug(lcReplace) << "The clipboard did not come back after the paste";
        co_return ReplaceError::clipboardNotRestored();
    }
    co_return std::nullopt;
}

void SelectionService::openAccessibilitySettings() const
{
    if (Accessibility *accessibility = m_run.services.accessibility) {
        accessibility->openAccessibilitySettings();
    }
}

QCoro::Task<std::optional<QString>> SelectionService::selectedTextViaAccessibility(Run run)
{
    Accessibility *accessibility = run.services.accessibility;
    if (!accessibility) {
        co_return std::nullopt;
    }
    co_return co_await accessibility->focusedSelectedText(accessibilityTimeout);
}

QCoro::Task<SelectionService::CopyResult> SelectionService::selectedTextViaCopy(Run run, bool restoreClipboard)
{
    Clipboard *clipboard = run.services.clipboard;
    if (!clipboard) {
        qCDebug(lcCapture) << "No clipboard to copy through";
        co_return std::optional<QString>();
    }
    // Here the copy is not tried at all, and the capture ends as nothingSelected rather than an
    // error.
    if (restoreClipboard && !run.services.clipboardWorksUnfocused) {
        qCInfo(lcCapture) << "No copy: the clipboard could not be put back while another program has the focus";
        co_return std::optional<QString>();
    }
    KeyEvents *keyEvents = run.services.keyEvents;
    // A null keyEvents skips these checks. postKeystroke then sends nothing, so the polls below
    // see no change unless something else writes the clipboard.
    if (keyEvents) {
        // Where keys go through a desktop session (Wayland), the copy key
        // would be dropped without one; asked before the clipboard is read,
        // so a refusal leaves everything as it was.
        QCoro::Task<KeyEvents::Access> preparing = keyEvents->prepareKeystrokes();
        const KeyEvents::Access access = co_await std::move(preparing);
        if (access != KeyEvents::Access::granted) {
            qCInfo(lcCapture) << "No copy: keystrokes cannot be sent"
                              << (access == KeyEvents::Access::declined ? "(the user declined)" : "(no answer or no way here)");
            co_return std::optional<QString>();
        }
        if (!keyEvents->canSendCopyAndPaste()) {
            qCInfo(lcCapture) << "No copy: the terminal in front has no copy key that is safe to send";
            co_return std::optional<QString>();
        }
    }
    std::optional<ClipboardSnapshot> snapshot;
    if (restoreClipboard) {
        QCoro::Task<std::optional<ClipboardSnapshot>> saving = ClipboardSnapshot::take(*clipboard);
        snapshot = co_await std::move(saving);
        // The copy would overwrite what could not be put back.
        if (!snapshot) {
            co_return CaptureError::clipboardNotSaved();
        }
    }
    // Read before the keystroke; any change seen afterwards is taken as the copy having landed,
    // whatever its source.
    const qint64 changeCount = clipboard->changeCount();

    QCoro::Task<bool> waiting = waitForModifiers(run);
    if (!co_await std::move(waiting)) {
        qCDebug(lcCapture) << "Keys are still held; copying anyway";
    }
    postKeystroke(run, copyKeys);

    bool changed = false;
    // Stops at the first change. For example, with copyPoll at 20ms, a copy first seen on the
    // third poll ends the loop after about 60ms.
    for (int poll = 0; poll < copyPolls && !changed; ++poll) {
        co_await precisePause(run.pauses.copyPoll);
        changed = clipboard->changeCount() != changeCount;
    }
    if (!changed) {
        qCDebug(lcCapture) << "The clipboard did not change within" << copyPolls * run.pauses.copyPoll.count() << "ms of the copy";
        // Nothing was copied, so the user's contents are still in place.
        co_return std::optional<QString>();
    }

    // Read before the restore, since restoring replaces the copied text.
    const std::optional<QString> text = co_await clipboard->string();
    // Put the user's contents back even when the copy left no text: the
    // capture failing is no reason to lose what they had copied.
    if (snapshot) {
        QCoro::Task<bool> restoring = snapshot->restore(*clipboard);
        if (!co_await std::move(restoring)) {
            qCDebug(lcCapture) << "The clipboard did not come back after the copy";
        }
    }
    // May be nullopt or blank; capture turns either into nothingSelected.
    co_return text;
}

QCoro::Task<bool> SelectionService::waitForModifiers(Run run)
{
    // The shortcut's keys are typically still down. Until every key is up the
    // shortcut's grab holds the keyboard, and a keystroke posted then would
    // come back to us instead of reaching the front window.
    KeyEvents *keyEvents = run.services.keyEvents;
    if (!keyEvents) {
        co_return true;
    }
    // Looks up to 31 times with at most 30 pauses between. It returns true as soon as no watched
    // modifier and no other key is down, and otherwise returns the state seen at the last look.
    for (int pauses = 0;; ++pauses) {
        // Only the four watched modifiers count, so other flags in heldModifiers, such as
        // KeypadModifier, are ignored.
        const bool keysDown = (keyEvents->heldModifiers() & watchedModifiers) != Qt::NoModifier || keyEvents->isNonModifierKeyDown();
        if (!keysDown || pauses == modifierPauses) {
            co_return !keysDown;
        }
        co_await precisePause(run.pauses.modifierPoll);
    }
}

// A null keyEvents makes this a no-op, which the copy and paste paths rely on when there is no key
// service.
void SelectionService::postKeystroke(const Run &run, QKeyCombination key)
{
    if (KeyEvents *keyEvents = run.services.keyEvents) {
        keyEvents->postKeystroke(key);
    }
}
