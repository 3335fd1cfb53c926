#pragma once

#include "AtspiFocusWorkspace.h"
#include "DataControlClipboard.h"
#include "PlatformServices.h"
#include "PortalKeyEvents.h"
#include "PortalKeyboardSession.h"
#include "WaylandAccessibility.h"
#include "XwaylandClipboard.h"

#include <QCoroTask>

#include <memory>

// The services of `capture`, `replace` and the clipboard keeper in a Wayland
// session: the selection and the focus from the accessibility bus, the
// data-control clipboard where the compositor offers one, else Xwayland's
// where the compositor shares it with Wayland programs (none otherwise: a
// program without a window cannot set the clipboard there), and keystrokes
// through a RemoteDesktop session of the command's own, since the resident
// program's grant is not shared.
class WaylandCommandPlatform
{
public:
    WaylandCommandPlatform();
    Q_DISABLE_COPY_MOVE(WaylandCommandPlatform)

    // Learns what is only answered asynchronously (whether the accessibility
    // bus is on, the active application) before a command relies on it.
    QCoro::Task<> prepare();
    PlatformServices services();
    // Waits, bounded, until the keys the command posted have gone out.
    QCoro::Task<> finish();

private:
    PortalKeyboardSession m_keyboardSession;
    PortalKeyEvents m_keyEvents;
    AtspiFocusWorkspace m_workspace;
    WaylandAccessibility m_accessibility;
    DataControlClipboard m_clipboard;
    std::unique_ptr<XwaylandClipboard> m_xwayland;
};
