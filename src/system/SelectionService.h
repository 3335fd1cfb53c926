#pragma once

#include "Workspace.h"

#include <QCoroTask>
#include <QKeyCombination>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <variant>

class Accessibility;
class Clipboard;
class KeyEvents;

// Reads the selected text of the front application and puts a replacement
// in its place, through the accessibility, clipboard, key events and
// workspace services it is made with. Keeps no state between calls; a run
// carries on when the object is gone, but the services must outlive it.
// Everything runs on the main thread and suspends instead of blocking while
// it waits, the platform's reads included.
class SelectionService
{
public:
    // What it works with; not owned, and null where the root has none.
    struct Services
    {
        Accessibility *accessibility = nullptr;
        Clipboard *clipboard = nullptr;
        KeyEvents *keyEvents = nullptr;
        Workspace *workspace = nullptr;
        // False where `clipboard` can be set only while a window of ours has
        // the focus: a copy over the user's contents could not put them back.
        bool clipboardWorksUnfocused = true;
    };

    // What a run waits for. The defaults are the program's; tests pass
    // shorter ones.
    struct Pauses
    {
        // Between two looks at the keys still held, at most 30 times.
        std::chrono::milliseconds modifierPoll;
        // Between two looks at the clipboard after the copy, at most 25 times.
        std::chrono::milliseconds copyPoll;
        // After activating the target application, before the paste.
        std::chrono::milliseconds activation;
        // After the paste, before the clipboard is put back: the target
        // fetches the pasted text meanwhile.
        std::chrono::milliseconds restore;

        static Pauses program();
    };

    struct Capture
    {
        // Exactly as obtained, not trimmed; never blank.
        QString text;
        // False when the text came from accessibility, true from the copy.
        bool viaCopy = false;
        // the application that was active when the capture began.
        std::optional<RunningApplication> sourceApp;
    };

    class CaptureError
    {
    public:
        enum class Case {
            notTrusted,
            nothingSelected,
            // The copy was not tried: the clipboard it would overwrite could
            // not be saved.
            clipboardNotSaved,
        };

        static CaptureError notTrusted() { return CaptureError(Case::notTrusted); }
        static CaptureError nothingSelected() { return CaptureError(Case::nothingSelected); }
        static CaptureError clipboardNotSaved() { return CaptureError(Case::clipboardNotSaved); }

        Case errorCase() const { return m_case; }
        QString errorDescription() const;

        friend bool operator==(CaptureError, CaptureError) = default;
        friend size_t qHash(CaptureError error, size_t seed = 0) { return qHash(static_cast<int>(error.m_case), seed); }

    private:
        explicit CaptureError(Case errorCase) : m_case(errorCase) { }

        Case m_case;
    };

    using CaptureResult = std::variant<Capture, CaptureError>;

    class ReplaceError
    {
    public:
        enum class Case {
            // Nothing was pasted: the clipboard could not be saved, so it
            // was left as it was.
            clipboardNotSaved,
            // The text was pasted, but the clipboard did not come back.
            clipboardNotRestored,
        };

        static ReplaceError clipboardNotSaved() { return ReplaceError(Case::clipboardNotSaved); }
        static ReplaceError clipboardNotRestored() { return ReplaceError(Case::clipboardNotRestored); }

        Case errorCase() const { return m_case; }
        QString errorDescription() const;

        friend bool operator==(ReplaceError, ReplaceError) = default;

    private:
        explicit ReplaceError(Case errorCase) : m_case(errorCase) { }

        Case m_case;
    };

    explicit SelectionService(const Services &services, const Pauses &pauses = Pauses::program());

    // For the runs started afterwards.
    void setPauses(const Pauses &pauses) { m_run.pauses = pauses; }

    // Accessibility first; where that yields nothing, a simulated copy with
    // the clipboard saved and, when `restoreClipboard`, put back. A clipboard
    // that is to be put back but cannot be saved is not copied over.
    QCoro::Task<CaptureResult> captureSelection(bool restoreClipboard) const;

    // Activates `application` when it is not in front, pastes `text` through
    // the clipboard and, when `restoreClipboard`, puts the former contents
    // back after the paste has had time to fetch them. When they cannot be
    // saved first, nothing is pasted and the clipboard is left alone.
    // Nullopt once done.
    QCoro::Task<std::optional<ReplaceError>> replaceSelection(
        QString text, std::optional<RunningApplication> application, bool restoreClipboard) const;

    void openAccessibilitySettings() const;

private:
    // What one run uses, copied into it.
    struct Run
    {
        Services services;
        Pauses pauses;
    };

    static QCoro::Task<CaptureResult> capture(Run run, bool restoreClipboard);
    static QCoro::Task<std::optional<ReplaceError>> replace(
        Run run, QString text, std::optional<RunningApplication> application, bool restoreClipboard);
    static QCoro::Task<std::optional<QString>> selectedTextViaAccessibility(Run run);
    // The copied text, nullopt when the copy yielded none.
    using CopyResult = std::variant<std::optional<QString>, CaptureError>;
    static QCoro::Task<CopyResult> selectedTextViaCopy(Run run, bool restoreClipboard);
    // False when keys are still held after the last pause.
    static QCoro::Task<bool> waitForModifiers(Run run);
    static void postKeystroke(const Run &run, QKeyCombination key);

    Run m_run;
};
