/*
 * Follows whether a compositing manager runs by watching who owns the _NET_WM_CM_S<n> selection of
 * the display's screen. The constructor opens an event stream, asks XFixes for owner notices when
 * XFixes is there, and reads the owner once. Each notice reads the owner again, and
 * compositingChanged is emitted only when the answer flips. Without XFixes the stream is closed
 * after that first read, so compositing() keeps its value from start.
 */
#include "X11DesktopAppearance.h"

#include "X11EventStream.h"
#include "X11Support.h"

#include <xcb/xfixes.h>

X11DesktopAppearance::X11DesktopAppearance(QObject *parent) : PortalDesktopAppearance(parent)
{
    watchCompositor();
}

X11DesktopAppearance::~X11DesktopAppearance() = default;

void X11DesktopAppearance::watchCompositor()
{
    m_stream = new X11EventStream(
        [this](const xcb_generic_event_t *event) {
            // m_xfixesFirstEvent stays 0 when XFixes is missing; an extension's events are
            // numbered from its first_event on.
            if (m_xfixesFirstEvent != 0 && (event->response_type & 0x7F) == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                readCompositorOwner();
            }
        },
        this);
    if (!m_stream->open()) {
        return;
    }
    xcb_connection_t *c = m_stream->connection();
    // For screen 0 the name is "_NET_WM_CM_S0".
    m_compositorSelection = X11::atom(c, QByteArray("_NET_WM_CM_S" + QByteArray::number(m_stream->screenNumber())).constData());
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    // XFixes needs its version announced before it reports anything.
    const X11::Reply<xcb_xfixes_query_version_reply_t> version(
        extension && extension->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr) : nullptr);
    if (version) {
        m_xfixesFirstEvent = extension->first_event;
        // Notices for a new owner, a destroyed owner window and a closed owner client cover a
        // compositor starting as well as stopping.
        xcb_xfixes_select_selection_input(c, m_stream->root(), m_compositorSelection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    // Read after selecting notices, so any change after this read still brings a notice.
    readCompositorOwner();
    if (!version) {
        // Without notices the state at start is all we learn.
        m_stream->close();
        return;
    }
    m_stream->dispatch();
}

void X11DesktopAppearance::readCompositorOwner()
{
    xcb_connection_t *c = m_stream->connection();
    const X11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_compositorSelection), nullptr));
    // A failed query counts as no compositor.
    const bool compositing = owner && owner->owner != XCB_WINDOW_NONE;
    if (compositing != m_compositing) {
        m_compositing = compositing;
        Q_EMIT compositingChanged();
    }
}
