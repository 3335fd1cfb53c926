#pragma once

#include "AtspiFocusWorkspace.h"
#include "CommandPlatform.h"
#include "DataControlClipboard.h"
#include "PortalKeyEvents.h"
#include "PortalKeyboardSession.h"
#include "WaylandAccessibility.h"
#include "XwaylandClipboard.h"

#include <memory>

// The services of `capture`, `replace` and the clipboard keeper in a Wayland
// session: the selection and the focus from the accessibility bus, the
// data-control clipboard where the compositor offers one, else Xwayland's
// where the compositor shares it with Wayland programs (none otherwise: a
// program without a window cannot set the clipboard there), and keystrokes
// through a RemoteDesktop session of the command's own, since the resident
// program's grant is not shared.
class WaylandCommandPlatform : public CommandPlatform
{
public:
    // Without `clipboardAndKeys`, the services hold neither keystrokes nor a
    // clipboard.
    explicit WaylandCommandPlatform(bool clipboardAndKeys);
    Q_DISABLE_COPY_MOVE(WaylandCommandPlatform)

    QCoro::Task<> prepare() override;
    PlatformServices services() override;
    QCoro::Task<> finish() override;

private:
    bool m_clipboardAndKeys;
    PortalKeyboardSession m_keyboardSession;
    PortalKeyEvents m_keyEvents;
    AtspiFocusWorkspace m_workspace;
    WaylandAccessibility m_accessibility;
    DataControlClipboard m_clipboard;
    std::unique_ptr<XwaylandClipboard> m_xwayland;
};
