#pragma once

#include <QObject>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QSocketNotifier;
namespace X11 {
class PrivateConnection;
}

// Events of an X connection of our own, handled on the main thread as they
// arrive. Our own connection keeps the event masks we select apart from
// Qt's, and its events never pass through Qt's window handling.
class X11EventStream : public QObject
{
public:
    using Handler = std::function<void(const xcb_generic_event_t *event)>;

    explicit X11EventStream(Handler handler, QObject *parent = nullptr);
    ~X11EventStream() override;

    // Connects to the display; false when there is none.
    bool open();
    void close();
    bool isOpen() const;

    xcb_connection_t *connection() const;
    xcb_window_t root() const;
    // The screen the display name points at, as in _NET_WM_CM_S<n>.
    int screenNumber() const;

    // Handles the events xcb has read already, for instance while waiting
    // for a reply; the socket has nothing more to say about them.
    void dispatch();

private:
    Handler m_handler;
    std::unique_ptr<X11::PrivateConnection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
};
