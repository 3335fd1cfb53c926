#include "X11KeyboardGrab.h"

#include "X11Support.h"

X11KeyboardGrab::~X11KeyboardGrab()
{
    release();
}

bool X11KeyboardGrab::grab(quint64 windowId)
{
    release();
    xcb_connection_t *connection = X11::connection();
    if (!connection || windowId == 0) {
        return false;
    }
    // Keys go to the grab window only (owner events off); pointer and
    // keyboard keep flowing (asynchronous modes), so nothing freezes.
    const X11::Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(connection,
        xcb_grab_keyboard(connection, 0, xcb_window_t(windowId), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    m_grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    return m_grabbed;
}

void X11KeyboardGrab::release()
{
    if (!m_grabbed) {
        return;
    }
    m_grabbed = false;
    if (xcb_connection_t *connection = X11::connection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}
