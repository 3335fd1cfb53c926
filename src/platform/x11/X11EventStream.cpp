/*
 * Wraps an xcb connection of its own and hands each incoming event to a handler on the main
 * thread. open() makes the connection and a socket notifier that calls dispatch() whenever the
 * socket is readable. dispatch() drains every queued event and stops early when the handler has
 * closed the stream. close() drops the connection and retires the notifier; connection() and
 * root() then give null and none, and open() may be called again.
 */
#include "X11EventStream.h"

#include "X11Support.h"

#include <QSocketNotifier>

X11EventStream::X11EventStream(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
}

X11EventStream::~X11EventStream() = default;

bool X11EventStream::open()
{
    if (isOpen()) {
        return true;
    }
    auto connection = std::make_unique<X11::PrivateConnection>();
    if (!connection->isValid()) {
        return false;
    }
    m_connection = std::move(connection);
    // Parented to the stream, so it goes with it.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection->get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11EventStream::dispatch);
    return true;
}

void X11EventStream::close()
{
    if (m_notifier) {
        // close() may run inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_connection.reset();
}

bool X11EventStream::isOpen() const
{
    return m_connection != nullptr;
}

xcb_connection_t *X11EventStream::connection() const
{
    return m_connection ? m_connection->get() : nullptr;
}

xcb_window_t X11EventStream::root() const
{
    return m_connection ? m_connection->root() : xcb_window_t(XCB_WINDOW_NONE);
}

int X11EventStream::screenNumber() const
{
    if (!m_connection) {
        return 0;
    }
    int number = 0;
    // Screens are counted in setup order until the connection's root is found; for a display
    // ":0.1" that is 1. The fallback is 0.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection->get())); screens.rem > 0; xcb_screen_next(&screens)) {
        if (screens.data->root == m_connection->root()) {
            return number;
        }
        ++number;
    }
    return 0;
}

void X11EventStream::dispatch()
{
    xcb_connection_t *c = connection();
    if (!c) {
        return;
    }
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const X11::Reply<xcb_generic_event_t> owned(event);
        m_handler(event);
        // The handler may have closed the stream.
        if (connection() != c) {
            return;
        }
    }
    if (xcb_connection_has_error(c)) {
        // The server is gone; a readable socket would otherwise wake us for ever.
        m_notifier->setEnabled(false);
    }
}
