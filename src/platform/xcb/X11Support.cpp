/*
 * Shared X11 plumbing: finding the application's own xcb connection and root window, interning
 * atoms, reading window properties, and running a separate connection for work that must wait on
 * the server. The property readers are layered: property fetches raw bytes, and cardinalProperty
 * takes the first 32-bit value from it. activeWindow, windowProcessId and windowClass read EWMH
 * and ICCCM properties through these two. PrivateConnection opens its own display connection,
 * creates input-only windows on it and waits for events until a deadline. SelectionReader::convert
 * uses it to ask a selection owner for one target and to collect the answer, including incremental
 * transfers. serverTime uses it to read the server's clock.
 */
#include "X11Support.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace X11 {

// Walks the setup's screen list to the screen numbered `screenNumber`. A number past the end, or a
// negative one, falls back to the first screen's root; with no screens at all the result is
// XCB_WINDOW_NONE.
xcb_window_t rootOfScreen(xcb_connection_t *connection, int screenNumber)
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    const xcb_window_t first = screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
    for (; screens.rem > 0; xcb_screen_next(&screens), --screenNumber) {
        if (screenNumber == 0) {
            return screens.data->root;
        }
    }
    return first;
}

// Null when the application is not a QGuiApplication, does not run on the xcb platform, or has a
// failed connection, so callers need only one check.
xcb_connection_t *connection()
{
    // qGuiApp would be a bad cast in a program that runs without a GUI.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    return c && !xcb_connection_has_error(c) ? c : nullptr;
}

// The screen number is parsed from DISPLAY again. An unparsable DISPLAY means screen 0, and the
// host string that the parser allocates is freed either way.
xcb_window_t rootWindow(xcb_connection_t *connection)
{
    char *host = nullptr;
    int display = 0;
    int screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber)) {
        screenNumber = 0;
    }
    std::free(host);
    return rootOfScreen(connection, screenNumber);
}

// Atom ids are server-wide, so one process-wide cache keyed by name serves the shared connection
// and the private ones alike.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // Selections are read on worker threads too.
    static QMutex mutex;
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    {
        const QMutexLocker locker(&mutex);
        // The lock is released before the round trip, so other threads are not held up while this
        // one waits on the server.
        if (const auto found = cache.constFind(key); found != cache.cend()) {
            return *found;
        }
    }
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(key.size()), key.constData()), nullptr));
    // A failed reply is not cached, so the next call for the same name asks the server again.
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const QMutexLocker locker(&mutex);
    // Two threads that miss at the same time may both intern the name; they get the same id, so
    // inserting it twice does no harm.
    cache.insert(key, reply->atom);
    return reply->atom;
}

// `maxBytes` becomes 32-bit units rounded up: 4 bytes ask for 1 unit and 5 bytes for 2. A longer
// value is cut to that length without notice. A property with type None, or with a type other than
// the one asked for, gives nullopt unless `type` is XCB_ATOM_ANY.
std::optional<QByteArray> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 maxBytes)
{
    if (window == XCB_WINDOW_NONE || name == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, (maxBytes + 3) / 4), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_ATOM_ANY && reply->type != type)) {
        return std::nullopt;
    }
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

// The first 4 bytes are read in host byte order. Anything shorter, including a missing property,
// gives nullopt.
std::optional<quint32> cardinalProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const std::optional<QByteArray> value = property(connection, window, name, type, 4);
    if (!value || value->size() < 4) {
        return std::nullopt;
    }
    quint32 result = 0;
    std::memcpy(&result, value->constData(), sizeof result);
    return result;
}

xcb_window_t activeWindow(xcb_connection_t *connection)
{
    return cardinalProperty(connection, rootWindow(connection), atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW)
        .value_or(XCB_WINDOW_NONE);
}

// A pid of 0 is treated the same as an absent property.
std::optional<qint64> windowProcessId(xcb_connection_t *connection, xcb_window_t window)
{
    const std::optional<quint32> pid = cardinalProperty(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    return qint64(*pid);
}

// Splitting "inst\0Cls\0" gives three parts, and the empty last one is ignored. An absent property
// splits into one empty part, so both fields stay empty.
WindowClass windowClass(xcb_connection_t *connection, xcb_window_t window)
{
    const QByteArray value = property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray());
    // "instance\0class\0"
    const QList<QByteArray> parts = value.split('\0');
    WindowClass result;
    if (!parts.isEmpty()) {
        result.instance = QString::fromLocal8Bit(parts.at(0));
    }
    if (parts.size() > 1) {
        result.className = QString::fromLocal8Bit(parts.at(1));
    }
    return result;
}

// Reports whether the server has the XTEST extension. The first call for a connection may wait for
// the server's reply to the extension query.
bool hasXTest(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

bool sameClient(xcb_connection_t *connection, xcb_window_t a, xcb_window_t b)
{
    if (a == XCB_WINDOW_NONE || b == XCB_WINDOW_NONE) {
        return false;
    }
    // Every resource a client creates shares the bits outside the mask.
    const quint32 mask = xcb_get_setup(connection)->resource_id_mask;
    // Compares only the bits outside this connection's resource_id_mask.
    return (a & ~mask) == (b & ~mask);
}

// xcb_connect returns a connection object even when it fails, and that object must still be freed
// with xcb_disconnect. m_connection is not assigned in that case.
PrivateConnection::PrivateConnection()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    // The root of the screen that DISPLAY names, as xcb_connect reported it.
    m_root = rootOfScreen(c, screenNumber);
}

PrivateConnection::~PrivateConnection()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

// A 1x1 input-only window on the root at (-1, -1), not mapped here. It serves as a selection
// requestor and property holder, and the events in `eventMask` arrive for it.
xcb_window_t PrivateConnection::createWindow(quint32 eventMask)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const quint32 values[] = { eventMask };
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_flush(m_connection);
    return window;
}

// Returns the first queued or newly arriving event that `accept` takes, and the caller then owns
// it. Every refused event is freed and lost. Returns null on a connection error, when the deadline
// passes, or when poll fails with anything other than EINTR.
xcb_generic_event_t *PrivateConnection::waitForEvent(Deadline deadline, const std::function<bool(const xcb_generic_event_t *)> &accept)
{
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if (accept(event)) {
                return event;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            return nullptr;
        }
        // Rounded down to whole milliseconds, so less than 1 ms left counts as expired.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            return nullptr;
        }
        // poll only waits for bytes to arrive; the next turn of the loop decodes them with
        // xcb_poll_for_event.
        pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        if (poll(&descriptor, 1, int(remaining.count())) < 0 && errno != EINTR) {
            return nullptr;
        }
    }
}

namespace {

// The contents of `property` on `window`, following the incremental
// transfer owners use for large data; nullopt past the deadline or past
// `maxBytes` in all.
std::optional<QByteArray> takeSelectionProperty(
    PrivateConnection &connection, xcb_window_t window, xcb_atom_t property, Deadline deadline, qsizetype maxBytes)
{
    xcb_connection_t *c = connection.get();
    // At most `room` bytes: one 32-bit unit more is asked for, so a value
    // that does not fit shows.
    auto take = [&](qsizetype room) -> std::optional<std::pair<xcb_atom_t, QByteArray>> {
        // room / 4 + 1 units, capped so the length in bytes still fits in 32 bits. For example,
        // room 10 asks for 3 units (12 bytes). An 11-byte value then arrives whole and fails the
        // room check, and a 13-byte value leaves bytes_after at 1; either way nothing is cut
        // without notice.
        const quint32 units = quint32(std::min<qsizetype>(room / 4 + 1, 0x3fffffff));
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ANY, 0, units), nullptr));
        if (!reply || reply->bytes_after > 0 || xcb_get_property_value_length(reply.get()) > room) {
            return std::nullopt;
        }
        return std::pair { reply->type,
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get())) };
    };
    // The first read is checked against the whole budget.
    const auto first = take(maxBytes);
    if (!first) {
        return std::nullopt;
    }
    // Any type other than INCR means this value is the whole of the data.
    if (first->first != atom(c, "INCR")) {
        return first->second;
    }
    // The owner announces at least this many bytes.
    quint32 announced = 0;
    // An INCR value shorter than 4 bytes leaves the announced size at 0.
    if (first->second.size() >= qsizetype(sizeof announced)) {
        std::memcpy(&announced, first->second.constData(), sizeof announced);
    }
    // An announced size above the budget is refused before any part is asked for.
    if (qsizetype(announced) > maxBytes) {
        return std::nullopt;
    }
    // Deleting the INCR property (done by reading it) asks for the first
    // part; each part arrives as a new value, an empty one ends the transfer.
    QByteArray result;
    for (;;) {
        // An owner that never stops has its next part ready at once, so the
        // deadline is checked for every part, not only while waiting.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        // Only a new value on this window's property counts. The deletion notices caused by this
        // function's own reads are skipped.
        Reply<xcb_generic_event_t> event(connection.waitForEvent(deadline, [window, property](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        }));
        if (!event) {
            return std::nullopt;
        }
        // The room shrinks as parts add up: with a budget of 1000 bytes and 600 already collected,
        // the next part may hold at most 400.
        const auto part = take(maxBytes - result.size());
        if (!part) {
            return std::nullopt;
        }
        // A zero-length part ends the transfer, and everything collected so far is the result.
        if (part->second.isEmpty()) {
            return result;
        }
        // Grown in place: an append would copy the whole of it each time
        // it grows.
        const qsizetype have = result.size();
        result.resize(have + part->second.size());
        std::memcpy(result.data() + have, part->second.constData(), size_t(part->second.size()));
    }
}

}

// Asks the server for the selection's current owner. XCB_WINDOW_NONE comes back without a
// connection or when the reply fails.
xcb_window_t SelectionReader::owner(xcb_atom_t selection) const
{
    xcb_connection_t *c = m_connection.get();
    if (!c) {
        return XCB_WINDOW_NONE;
    }
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

// m_answered tells whether the owner replied in time. It is true for a refusal (a SelectionNotify
// whose property is None). It is false after a timeout, or when the property could not be read
// within the budget and the deadline.
std::optional<QByteArray> SelectionReader::convert(xcb_atom_t selection, xcb_atom_t target, Deadline deadline, qsizetype maxBytes)
{
    // Reset first, so every early return reads as unanswered.
    m_answered = false;
    xcb_connection_t *c = m_connection.get();
    if (!c || xcb_connection_has_error(c) || target == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // A window per request: a late answer to an earlier request that ran
    // out of time names a window that is gone, and is not taken for this one.
    const xcb_window_t window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_atom_t property = atom(c, "TRALVENTO_SELECTION");
    // All conversions store their answer in the same named property, on a new window each time.
    xcb_convert_selection(c, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::optional<QByteArray> result;
    Reply<xcb_generic_event_t> event(m_connection.waitForEvent(deadline, [window](const xcb_generic_event_t *e) {
        return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY
            && reinterpret_cast<const xcb_selection_notify_event_t *>(e)->requestor == window;
    }));
    // A property of None is the owner refusing this target.
    if (event && reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property != XCB_ATOM_NONE) {
        result = takeSelectionProperty(m_connection, window, property, deadline, maxBytes);
        m_answered = result.has_value();
    } else {
        m_answered = event != nullptr;
    }
    // Destroying the window also removes its property, so the next request starts from a new
    // window with no leftover value.
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return result;
}

// Opens a new reader, and with it a new connection, on every call.
std::optional<QByteArray> convertSelection(xcb_atom_t selection, const char *target, Deadline deadline)
{
    SelectionReader reader;
    if (!reader.isValid()) {
        return std::nullopt;
    }
    return reader.convert(selection, atom(reader.connection(), target), deadline);
}

// Returns XCB_CURRENT_TIME when no private connection opens or no notification arrives within 500
// ms.
xcb_timestamp_t serverTime()
{
    PrivateConnection connection;
    if (!connection.isValid()) {
        return XCB_CURRENT_TIME;
    }
    // Appending nothing to a property still makes the server report the
    // change, stamped with its current time.
    const xcb_window_t window = connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    // A zero-length append to WM_NAME on the private window changes nothing visible.
    xcb_change_property(connection.get(), XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    Reply<xcb_generic_event_t> event(connection.waitForEvent(deadline, [window](const xcb_generic_event_t *e) {
        return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t *>(e)->window == window;
    }));
    if (!event) {
        return XCB_CURRENT_TIME;
    }
    // The time comes from the server's notification and is stamped by the server.
    return reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time;
}

}
