#pragma once

#include "AtspiAccessibility.h"
#include "CommandPlatform.h"
#include "X11Clipboard.h"
#include "X11KeyEvents.h"
#include "X11Workspace.h"

// What reading and replacing the selection needs on an X11 display: the
// clipboard, key events, the windows and accessibility.
class X11CommandPlatform : public CommandPlatform
{
public:
    X11CommandPlatform() = default;
    Q_DISABLE_COPY_MOVE(X11CommandPlatform)

    QCoro::Task<> prepare() override;
    PlatformServices services() override;
    QCoro::Task<> finish() override;

private:
    X11Clipboard m_clipboard;
    X11KeyEvents m_keyEvents;
    X11Workspace m_workspace;
    AtspiAccessibility m_accessibility;
};
