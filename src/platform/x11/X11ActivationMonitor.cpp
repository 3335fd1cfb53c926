/*
 * Reports which application owns the active window by watching property changes on the root window
 * over a connection of its own. start() opens the stream, asks for property-change events on the
 * root, notes the window active now and handles events already read; each notice for
 * _NET_ACTIVE_WINDOW then reads the property again. A new window is reported with its process id,
 * id and class, or as unknown when no process id can be found.
 */
#include "X11ActivationMonitor.h"

#include "X11EventStream.h"
#include "X11Support.h"

X11ActivationMonitor::X11ActivationMonitor(QObject *parent)
    : ActivationMonitor(parent)
    , m_stream(new X11EventStream(
          [this](const xcb_generic_event_t *event) {
              // The high bit only marks events sent by another client, so it is masked off before
              // comparing.
              if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
                  return;
              }
              const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
              if (notify->window == m_stream->root() && notify->atom == m_activeWindowAtom) {
                  activeWindowChanged();
              }
          },
          this))
{
}

X11ActivationMonitor::~X11ActivationMonitor() = default;

bool X11ActivationMonitor::start()
{
    if (m_stream->isOpen()) {
        return true;
    }
    if (!m_stream->open()) {
        return false;
    }
    xcb_connection_t *c = m_stream->connection();
    m_activeWindowAtom = X11::atom(c, "_NET_ACTIVE_WINDOW");
    const quint32 mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_change_window_attributes(c, m_stream->root(), XCB_CW_EVENT_MASK, mask);
    // Noted so that a first notice naming the window already active is not reported.
    m_lastWindow = X11::activeWindow(c);
    m_stream->dispatch();
    return true;
}

void X11ActivationMonitor::stop()
{
    m_stream->close();
}

void X11ActivationMonitor::activeWindowChanged()
{
    xcb_connection_t *c = m_stream->connection();
    const xcb_window_t window = X11::activeWindow(c);
    if (window == XCB_WINDOW_NONE || window == m_lastWindow) {
        return;
    }
    m_lastWindow = window;
    const std::optional<qint64> processId = X11::windowProcessId(c, window);
    // The change is still reported, as an unknown application.
    if (!processId) {
        Q_EMIT applicationActivated(std::nullopt);
        return;
    }
    RunningApplication application;
    application.processId = *processId;
    application.windowId = window;
    application.windowClass = X11::windowClass(c, window).className;
    Q_EMIT applicationActivated(application);
}
