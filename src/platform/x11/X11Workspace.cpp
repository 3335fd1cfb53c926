/*
 * Reports the window the X11 window manager marks as active and brings a recorded application back
 * to the front. activeApplication reads _NET_ACTIVE_WINDOW from the root window and records that
 * window's id, its _NET_WM_PID and its WM_CLASS class name. activate takes such a record and picks
 * the window to raise through targetWindow. If the root's _NET_SUPPORTED lists _NET_ACTIVE_WINDOW,
 * it asks the window manager with a client message; otherwise it raises and focuses the window
 * itself. Both methods return early when there is no live X11 connection.
 */
#include "X11Workspace.h"

#include "X11Support.h"

#include <QList>

#include <cstdlib>
#include <cstring>

namespace {

// Reads a root-window property as an array of 32-bit ids, up to 1 MiB. A missing property, or one
// of another type than `type`, gives an empty list. Trailing bytes short of a whole id are
// dropped, so 10 bytes give 2 ids.
QList<quint32> idList(xcb_connection_t *connection, const char *propertyName, xcb_atom_t type)
{
    const QByteArray value = X11::property(connection, X11::rootWindow(connection), X11::atom(connection, propertyName), type, 1024 * 1024)
                                 .value_or(QByteArray());
    QList<quint32> ids(value.size() / qsizetype(sizeof(quint32)));
    std::memcpy(ids.data(), value.constData(), size_t(ids.size()) * sizeof(quint32));
    return ids;
}

// The window to raise for the application: the noted one while the window
// manager still lists it, otherwise the topmost window of the same process.
xcb_window_t targetWindow(xcb_connection_t *connection, const RunningApplication &application)
{
    const QList<quint32> clients = idList(connection, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    // An empty stacking list means no window manager reports its clients, so the noted window is
    // used as it is. The same happens while the list still contains it.
    if (clients.isEmpty() || clients.contains(xcb_window_t(application.windowId))) {
        return xcb_window_t(application.windowId);
    }
    // A process id of 0 stands for an unknown process, which activeApplication records when
    // _NET_WM_PID is missing; the search by process is then skipped.
    if (application.processId > 0) {
        // Walks from the end of the list, which is the top of the stacking order, so the highest
        // window of the process wins.
        for (auto it = clients.crbegin(); it != clients.crend(); ++it) {
            if (X11::windowProcessId(connection, *it) == application.processId) {
                return *it;
            }
        }
    }
    // Nothing in the list matched, so the noted id is still tried even though the window manager
    // no longer lists it.
    return xcb_window_t(application.windowId);
}

}

std::optional<RunningApplication> X11Workspace::activeApplication() const
{
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        return std::nullopt;
    }
    // XCB_WINDOW_NONE also covers a root window without the _NET_ACTIVE_WINDOW property.
    const xcb_window_t window = X11::activeWindow(connection);
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    RunningApplication application;
    application.windowId = window;
    application.processId = X11::windowProcessId(connection, window).value_or(0);
    application.windowClass = X11::windowClass(connection, window).className;
    return application;
}

void X11Workspace::activate(const RunningApplication &application)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        return;
    }
    const xcb_window_t window = targetWindow(connection, application);
    if (window == XCB_WINDOW_NONE) {
        return;
    }
    const xcb_window_t root = X11::rootWindow(connection);
    const xcb_atom_t activeAtom = X11::atom(connection, "_NET_ACTIVE_WINDOW");
    // _NET_SUPPORTED names the atoms the window manager implements. The client message is sent
    // only when that list includes _NET_ACTIVE_WINDOW.
    const QList<quint32> supported = idList(connection, "_NET_SUPPORTED", XCB_ATOM_ATOM);
    if (supported.contains(activeAtom)) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeAtom;
        // Source indication 2: a pager acting for the user, which window
        // managers honour without focus-stealing prevention.
        event.data.data32[0] = 2;
        // The server's current time, together with the window that is active now, identifies the
        // request to the window manager.
        event.data.data32[1] = X11::serverTime();
        event.data.data32[2] = X11::activeWindow(connection);
        // Sending to the root with both substructure masks is how the window manager receives the
        // message.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
        return;
    }
    // No window manager to ask: raise and focus the window directly.
    const quint32 stackMode[] = { XCB_STACK_MODE_ABOVE };
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, stackMode);
    // The focus request is checked, so an X error it causes comes back here and is freed instead
    // of reaching the event queue.
    if (xcb_generic_error_t *error
        = xcb_request_check(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, X11::serverTime()))) {
        std::free(error);
    }
    xcb_flush(connection);
}
