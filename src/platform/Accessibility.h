#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class Accessibility
{
public:
    virtual ~Accessibility() = default;

    // Whether capturing and pasting can work in this session at all.
    virtual bool isProcessTrusted() const = 0;

    // Completes once isProcessTrusted() gives the desktop's answer, where
    // that answer comes over the bus after start: a shortcut pressed before
    // then must not be told it is not allowed.
    virtual QCoro::Task<> trustKnown() { co_return; }

    // The selected text of the focused element, or nullopt when it cannot be
    // read within `timeout`. May be empty. Never touches the clipboard. The
    // waiting happens off the main thread; the object must outlive the task.
    virtual QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) = 0;

    // Turns the desktop's accessibility support on where it is off (the
    // equivalent of asking the user for trust). Best effort, silent.
    virtual void requestTrust() = 0;

    // Opens the desktop's accessibility settings. Best effort, silent.
    virtual void openAccessibilitySettings() = 0;
};
