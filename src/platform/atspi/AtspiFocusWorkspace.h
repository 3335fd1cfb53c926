#pragma once

#include "TerminalCopyKeys.h"
#include "Workspace.h"

#include <QObject>

// The active application on Wayland, where no client may ask which window
// is active: the application whose window the accessibility bus reports
// active. Nothing here can activate a window; the compositor hands the
// focus back when our panel closes.
class AtspiFocusWorkspace : public QObject, public Workspace
{
    Q_OBJECT

public:
    explicit AtspiFocusWorkspace(QObject *parent = nullptr);

    // What the last read found, and a fresh read started for the next ask.
    std::optional<RunningApplication> activeApplication() const override;
    void activate(const RunningApplication &application) override;
    QCoro::Task<bool> waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout) override;
    // The copy and paste keys of what had the focus at the last read.
    TerminalCopyKeys frontCopyKeys() const { return m_lastCopyKeys; }
    // Reports activations from now on (windowActivated, windowDeactivated).
    void watchActivations();

Q_SIGNALS:
    // A window of the process was activated, or lost the activation.
    void windowActivated(qint64 processId);
    void windowDeactivated(qint64 processId);

private:
    QCoro::Task<std::optional<RunningApplication>> read(std::chrono::milliseconds timeout) const;
    void refresh() const;

    mutable std::optional<RunningApplication> m_lastActive;
    mutable TerminalCopyKeys m_lastCopyKeys = TerminalCopyKeys::NotATerminal;
    mutable bool m_refreshing = false;
};
