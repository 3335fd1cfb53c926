#pragma once

#include "Workspace.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clipboard;
class KeyEvents;

// Pastes over the selection from a panel that holds the keyboard focus, as
// on Wayland, where the panel cannot grab the keyboard and nothing may move
// the focus for us: the text goes on the clipboard while the panel still has
// the focus, the panel closes, and once the source application has the focus
// back the paste keystroke is sent and the user's clipboard put back. Where
// keystrokes cannot be sent, the text is copied instead, for the user to
// paste. Main thread; nothing blocks.
class ReplaceAfterFocusReturn
{
public:
    enum class Outcome {
        pasted,
        // The text is on the clipboard for the user to paste.
        copiedInstead,
        // Nothing was pasted: the clipboard could not be saved, so it was
        // left as it was.
        clipboardNotSaved,
        // The source never had the focus back; nothing was pasted and the
        // clipboard was put back.
        focusNotBack,
        // The text was pasted, but the clipboard did not come back.
        clipboardNotRestored,
    };

    struct Services
    {
        Clipboard *clipboard = nullptr;
        KeyEvents *keyEvents = nullptr;
        Workspace *workspace = nullptr;
    };

    struct Durations
    {
        // How long the source may take to have the focus back.
        std::chrono::milliseconds focusBack { 2000 };
        // How long the paste has to fetch the text before it is replaced.
        std::chrono::milliseconds restore { 450 };
    };

    // What the user is told; empty for `pasted`.
    static QString notice(Outcome outcome);

    // `closePanel` is called once the text is on the clipboard, before the
    // wait for the focus; not called when the text is copied instead.
    static QCoro::Task<Outcome> replace(Services services, Durations durations, QString text,
        std::optional<RunningApplication> source, std::function<void()> closePanel);
};
