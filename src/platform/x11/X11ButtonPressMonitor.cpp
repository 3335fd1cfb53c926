/*
 * Emits buttonPressed, with the pointer position, for each real mouse button press anywhere on
 * screen, from XInput 2 raw events on a connection of its own. start() needs XInput 2.1 or later
 * and selects raw presses from all master devices on the root window; on any failure it closes the
 * stream again, so a later start() can try afresh. Each press that passes isButtonPress() leads to
 * a pointer query, and the root coordinates are turned into Qt's device-independent ones.
 */
#include "X11ButtonPressMonitor.h"

#include "X11EventStream.h"
#include "X11Support.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xinput.h>

#include <cstdlib>

namespace {

// Buttons 4 to 7 are the scroll wheel's steps.
bool isWheel(quint32 button)
{
    // Wheel steps arrive as presses of these buttons and are not clicks.
    return button >= 4 && button <= 7;
}

// Qt places each screen at its native position and scales what lies within
// it by the screen's device pixel ratio.
QPoint toDeviceIndependent(QPoint native)
{
    // Only a QGuiApplication has screens; otherwise the native point is returned unchanged.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return native;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect geometry = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect nativeGeometry(geometry.topLeft(), geometry.size() * ratio);
        if (nativeGeometry.contains(native)) {
            // The top-left stays as it is and only the offset inside the screen is scaled: a
            // screen at (1920,0), 1280x720 at ratio 1.5, covers 1920x1080 native pixels, so native
            // (2220,300) becomes (1920+200, 0+200) = (2120,200).
            return geometry.topLeft() + ((native - geometry.topLeft()).toPointF() / ratio).toPoint();
        }
    }
    return native;
}

bool isButtonPress(const xcb_generic_event_t *event, quint8 inputOpcode)
{
    // XInput 2 events come as generic events tagged with the extension's major opcode.
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC) {
        return false;
    }
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != inputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) {
        return false;
    }
    const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
    // Presses the server emulates for the pointer from other input, such as touch, are dropped.
    return !isWheel(press->detail) && !(press->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
}

}

X11ButtonPressMonitor::X11ButtonPressMonitor(QObject *parent)
    : ButtonPressMonitor(parent)
    , m_stream(new X11EventStream(
          [this](const xcb_generic_event_t *event) {
              if (isButtonPress(event, m_inputOpcode)) {
                  reportPress();
              }
          },
          this))
{
}

X11ButtonPressMonitor::~X11ButtonPressMonitor() = default;

bool X11ButtonPressMonitor::start()
{
    if (m_stream->isOpen()) {
        return true;
    }
    if (!m_stream->open()) {
        return false;
    }
    xcb_connection_t *c = m_stream->connection();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    // 2.1 and later report raw events to every client that asks, also while
    // another client grabs the pointer.
    const X11::Reply<xcb_input_xi_query_version_reply_t> version(
        extension && extension->present ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr) : nullptr);
    // Version 2.2 is asked for and the server answers with what it supports; anything older than
    // 2.1 makes start() fail.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        m_stream->close();
        return false;
    }
    // Kept so the handler can tell our extension's generic events from others.
    m_inputOpcode = extension->major_opcode;

    struct
    {
        xcb_input_event_mask_t header;
        quint32 mask;
    } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
    // A checked request, so a refusal shows up here instead of arriving later as a stray error.
    if (xcb_generic_error_t *error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, m_stream->root(), 1, &selection.header))) {
        std::free(error);
        m_stream->close();
        return false;
    }
    // Replies waited for above may have read events along the way; the socket will not signal for
    // those.
    m_stream->dispatch();
    return true;
}

void X11ButtonPressMonitor::stop()
{
    m_stream->close();
}

void X11ButtonPressMonitor::reportPress()
{
    xcb_connection_t *c = m_stream->connection();
    // The query waits for its reply; if it fails, the press is dropped.
    const X11::Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_stream->root()), nullptr));
    if (!pointer) {
        return;
    }
    Q_EMIT buttonPressed(toDeviceIndependent(QPoint(pointer->root_x, pointer->root_y)));
}
