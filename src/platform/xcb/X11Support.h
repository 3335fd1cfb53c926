#pragma once

#include "SelectionReadBudget.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

// Small pieces of X11 plumbing shared by the X11 platform classes.
namespace X11 {

using Deadline = std::chrono::steady_clock::time_point;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
// A reply or event from xcb, which the caller frees.
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection; nullptr when the application does not run on X11.
xcb_connection_t *connection();

xcb_window_t rootWindow(xcb_connection_t *connection);
// The root window of screen `screenNumber`, or of the first screen when
// there is no such screen.
xcb_window_t rootOfScreen(xcb_connection_t *connection, int screenNumber);

// Atoms are the same for every connection to a server, so they are cached
// by name.
xcb_atom_t atom(xcb_connection_t *connection, const char *name);

// The raw value of a window property, or nullopt when the window does not
// have it with that type (XCB_ATOM_ANY accepts any type).
std::optional<QByteArray> property(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 maxBytes = 64 * 1024);
std::optional<quint32> cardinalProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type);

// The window the window manager reports as active; XCB_WINDOW_NONE when none.
xcb_window_t activeWindow(xcb_connection_t *connection);

std::optional<qint64> windowProcessId(xcb_connection_t *connection, xcb_window_t window);

struct WindowClass
{
    QString instance;
    QString className;
};
WindowClass windowClass(xcb_connection_t *connection, xcb_window_t window);

bool hasXTest(xcb_connection_t *connection);

// Whether two windows were created by the same X client (connection).
bool sameClient(xcb_connection_t *connection, xcb_window_t a, xcb_window_t b);

// A connection of our own, for request/event exchanges that must be waited
// for within a deadline without going through Qt's event handling.
class PrivateConnection
{
public:
    PrivateConnection();
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection &) = delete;
    PrivateConnection &operator=(const PrivateConnection &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // An unmapped window that receives the events in `eventMask`.
    xcb_window_t createWindow(quint32 eventMask);

    // The first event accepted by `accept` (the caller frees it), or
    // nullptr when the deadline passes first or the connection fails.
    xcb_generic_event_t *waitForEvent(Deadline deadline, const std::function<bool(const xcb_generic_event_t *)> &accept);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// Asks selection owners for their contents on a connection of its own, so
// every wait ends at its deadline without going through Qt's event
// handling. Used by one thread at a time.
class SelectionReader
{
public:
    bool isValid() const { return m_connection.isValid() && !xcb_connection_has_error(m_connection.get()); }
    xcb_connection_t *connection() const { return m_connection.get(); }

    // The window that owns `selection`; XCB_WINDOW_NONE when none does.
    xcb_window_t owner(xcb_atom_t selection) const;

    // The contents of `selection` converted to `target`, following the
    // incremental transfer owners use for large data; nullopt when there is
    // no owner, it refuses, it does not answer in time, or it sends more
    // than `maxBytes`.
    std::optional<QByteArray> convert(
        xcb_atom_t selection, xcb_atom_t target, Deadline deadline, qsizetype maxBytes = maximumSelectionReadBytes);

    // Whether the owner answered the last convert(), with its data or a
    // refusal; false when it ran out of time, sent too much, or the
    // connection failed.
    bool lastConversionAnswered() const { return m_answered; }

private:
    PrivateConnection m_connection;
    bool m_answered = false;
};

// One conversion on a connection opened for it.
std::optional<QByteArray> convertSelection(xcb_atom_t selection, const char *target, Deadline deadline);

// The X server's current time, for requests that must carry a real
// timestamp; XCB_CURRENT_TIME when it cannot be learned.
xcb_timestamp_t serverTime();

}
