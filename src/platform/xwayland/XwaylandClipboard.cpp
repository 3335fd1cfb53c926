/*
 * Keeps a private X connection with an unmapped input-only window that owns CLIPBOARD, answers
 * selection requests for it, and follows CLIPBOARD and PRIMARY owner changes through XFixes. The
 * constructor connects within a limit, creates the window and wires both a socket notifier and the
 * loop's aboutToBlock to dispatch(), which feeds each event to Connection::handle. Writing goes
 * through claim(): serverTime() appends nothing to a property of the window and awaits the queued
 * serverTimeSeen signal, and only that timestamp is used to take ownership, which is then
 * confirmed with the server. Values too large for one request go out in parts, each sent when the
 * reader deletes the one before, and a one-second timer drops stalled transfers. Another owner's
 * contents are read on a worker thread through a separate SelectionReader.
 */
#include "XwaylandClipboard.h"

#include "ClipboardFormats.h"
#include "WorkerThread.h"
#include "X11SelectionRead.h"
#include "X11Support.h"

#include <QAbstractEventDispatcher>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xfixes.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcXwaylandClipboard, "tralvento.clipboard.xwayland")

namespace {

// As long as a slow owner may take to hand everything over.
constexpr auto readTimeout = 5s;
// As long as a reader may leave a large transfer waiting between two parts.
constexpr auto serveTimeout = 10s;
// The server answers a property change at once; this only bounds a hung one.
constexpr auto serverTimeLimit = 1s;
// Larger contents go in parts, as readers expect from any owner.
constexpr quint32 largestPart = 256 * 1024;

using ClipboardFormats::plainText;
using ClipboardFormats::utf8Text;

// The connection, or nullptr when the server does not answer within `limit`
// (a server that accepted the socket but hangs would block us for good).
xcb_connection_t *connectWithin(std::chrono::milliseconds limit, int *screenNumber)
{
    // Shared by the caller and the connecting thread through a shared_ptr, so it lives until
    // whichever of the two finishes last; every field is read and written only under the mutex.
    struct Attempt
    {
        std::mutex mutex;
        std::condition_variable done;
        xcb_connection_t *connection = nullptr;
        int screen = 0;
        bool finished = false;
        bool abandoned = false;
    };
    auto attempt = std::make_shared<Attempt>();
    // xcb_connect has no timeout of its own, so it runs on a detached thread the caller can stop
    // waiting for.
    std::thread([attempt] {
        int screen = 0;
        xcb_connection_t *connection = xcb_connect(nullptr, &screen);
        const std::lock_guard lock(attempt->mutex);
        // The caller already returned nullptr at its limit, so nobody else will ever see this
        // connection; the thread closes it itself.
        if (attempt->abandoned) {
            xcb_disconnect(connection);
            return;
        }
        attempt->connection = connection;
        attempt->screen = screen;
        attempt->finished = true;
        attempt->done.notify_one();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    // The predicate guards against spurious wakeups; setting abandoned under the same mutex means
    // exactly one side ends up owning the connection.
    if (!attempt->done.wait_for(lock, limit, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    // xcb_connect returns a connection object even when connecting fails, with its error flag set,
    // so the error is checked here rather than a null pointer.
    if (xcb_connection_has_error(attempt->connection)) {
        xcb_disconnect(attempt->connection);
        return nullptr;
    }
    *screenNumber = attempt->screen;
    return attempt->connection;
}

// One target we serve: its bytes and the type they are marked with.
struct Served
{
    // Target and type differ only for the TEXT alias, which is answered with type UTF8_STRING.
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
};

// A large transfer to one reader, part by part as it deletes each.
struct Transfer
{
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
    // Bytes already written; set to -1 once the closing empty part has gone out.
    qsizetype sent = 0;
    // Restarted with each part; dropExpiredTransfers removes the transfer once it runs out.
    QDeadlineTimer expiry;
};

}

// All state of the main-thread connection; owner points back to the clipboard so events can update
// m_owned and m_changeCount and emit its signals.
struct XwaylandClipboard::Connection
{
    XwaylandClipboard *owner = nullptr;
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t primary = XCB_ATOM_PRIMARY;
    // Base event code of XFixes; its selection notifications arrive as this plus
    // XCB_XFIXES_SELECTION_NOTIFY. Zero until the constructor sets it.
    uint8_t fixesEvent = 0;
    QSocketNotifier *notifier = nullptr;
    // Runs only while transfers exist: serve() starts it, and its handler stops it once the list
    // is empty.
    QTimer expiryCheck;

    // What we serve while we own CLIPBOARD, and since when.
    Formats formats;
    QList<Served> served;
    // The timestamp of the claim that took CLIPBOARD, answered for the TIMESTAMP target.
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // Our own last change of CLIPBOARD, counted when made.
    xcb_timestamp_t lastOwnChange = XCB_CURRENT_TIME;
    QList<Transfer> transfers;
    // Reads another owner's contents, on the worker only.
    std::unique_ptr<X11::SelectionReader> reader;

    // The notifier watches the connection's socket, so it is deleted before xcb_disconnect closes
    // that socket.
    ~Connection()
    {
        delete notifier;
        if (c) {
            xcb_disconnect(c);
        }
    }

    // A connection the server closed is opened afresh.
    X11::SelectionReader &readerOnWorker()
    {
        // Only the worker touches the reader; once its connection has an error, a new reader with
        // a new connection replaces it.
        if (!reader || !reader->isValid()) {
            reader = std::make_unique<X11::SelectionReader>();
        }
        return *reader;
    }

    // Atoms for format names, which are interned by their UTF-8 bytes.
    xcb_atom_t atom(const QString &name) const { return X11::atom(c, name.toUtf8().constData()); }

    void handle(const xcb_generic_event_t *event)
    {
        // The high bit marks events delivered through SendEvent; masking it handles those like
        // events from the server.
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST) {
            answer(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
            // Only the loss of CLIPBOARD by our own window drops what we serve.
            if (clear->selection == clipboard && clear->owner == window) {
                dropContents();
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            propertyChanged(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
        } else if (fixesEvent != 0 && type == fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            selectionChanged(*reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event));
        }
    }

    void dropContents()
    {
        owner->m_owned = false;
        formats.clear();
        served.clear();
    }

    void selectionChanged(const xcb_xfixes_selection_notify_event_t &notify)
    {
        // PRIMARY changes are only signalled; they never touch our contents or the change count.
        if (notify.selection == primary) {
            Q_EMIT owner->primarySelectionChanged();
            return;
        }
        if (notify.selection != clipboard) {
            return;
        }
        // Another window took CLIPBOARD while we held it. SelectionClear may drop the contents as
        // well, and dropping twice does no harm.
        if (notify.owner != window && owner->m_owned) {
            dropContents();
        }
        // Our own changes were counted when made, so that a reader comparing
        // counts around them sees no later change.
        const bool ours = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify.selection_timestamp == lastOwnChange
            && (notify.owner == window || notify.owner == XCB_WINDOW_NONE);
        // For example, a claim at server time 1000 sets lastOwnChange to 1000 and counts once; the
        // XFixes notice stamped 1000 for our window or for none is then not counted a second time.
        if (!ours) {
            ++owner->m_changeCount;
        }
    }

    void propertyChanged(const xcb_property_notify_event_t &notify)
    {
        // Property changes on our own window come from serverTime(), whose empty append carries
        // the server's time.
        if (notify.window == window) {
            // Told from the loop, not from amid these events: whoever
            // awaits the time goes on to use the connection.
            if (notify.state == XCB_PROPERTY_NEW_VALUE) {
                QMetaObject::invokeMethod(
                    owner, [clipboard = owner, time = notify.time] { Q_EMIT clipboard->serverTimeSeen(time); }, Qt::QueuedConnection);
            }
            return;
        }
        // On a reader's window only deletions matter: the reader has taken the part, so the next
        // one is due.
        if (notify.state != XCB_PROPERTY_DELETE) {
            return;
        }
        // Matched by window and property, so one reader can have several transfers under different
        // properties.
        const auto found = std::find_if(transfers.begin(), transfers.end(),
            [&](const Transfer &transfer) { return transfer.requestor == notify.window && transfer.property == notify.atom; });
        if (found != transfers.end()) {
            sendPart(*found);
            // The closing empty part was just written, so the transfer is finished and its
            // requestor may stop being watched.
            if (found->sent < 0) {
                const xcb_window_t requestor = found->requestor;
                transfers.erase(found);
                stopWatching(requestor);
            }
        }
    }

    // The next part; the empty one after the last ends the transfer and
    // marks it done (sent < 0).
    void sendPart(Transfer &transfer)
    {
        // With 614400 bytes and parts of 262144, the parts are 262144, 262144 and 90112, then an
        // empty one of size 0 sets sent to -1.
        const qsizetype size = std::min<qsizetype>(transfer.bytes.size() - transfer.sent, partSize());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8, quint32(size),
            transfer.bytes.constData() + transfer.sent);
        transfer.sent = size == 0 ? -1 : transfer.sent + size;
        // Each part gives the reader a fresh serveTimeout to delete it.
        transfer.expiry.setRemainingTime(serveTimeout);
    }

    void stopWatching(xcb_window_t requestor)
    {
        // Event masks are kept per client, so clearing ours on the reader's window affects only
        // our connection; it is kept while another transfer to that window is running.
        const bool inUse = std::any_of(transfers.cbegin(), transfers.cend(), [&](const Transfer &t) { return t.requestor == requestor; });
        if (!inUse) {
            const quint32 none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    void dropExpiredTransfers()
    {
        // Walking backwards keeps the indices not yet visited valid across removeAt.
        for (qsizetype i = transfers.size() - 1; i >= 0; --i) {
            if (transfers.at(i).expiry.hasExpired()) {
                qCInfo(lcXwaylandClipboard, "A reader did not take what we serve in time");
                const xcb_window_t requestor = transfers.at(i).requestor;
                transfers.removeAt(i);
                stopWatching(requestor);
            }
        }
        // Sends any event-mask changes made by stopWatching.
        xcb_flush(c);
    }

    qsizetype partSize() const
    {
        // The request's length is counted in words, its header included.
        const quint64 largestRequest = quint64(xcb_get_maximum_request_length(c)) * 4 - 64;
        return qsizetype(std::min<quint64>(largestPart, largestRequest));
    }

    void answer(const xcb_selection_request_event_t &request)
    {
        // Readers from before the selection carried property names.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        // Refused when the request is for another selection or window, we no longer own CLIPBOARD,
        // or the target is not served; a property of NONE in the notice tells the reader so.
        const bool answered = request.selection == clipboard && request.owner == window && owner->m_owned
            && serve(request.requestor, request.target, property);
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered ? property : xcb_atom_t(XCB_ATOM_NONE);
        // An empty event mask delivers the notice to the client that created the requestor window.
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    }

    bool serve(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
    {
        // TARGETS lists itself, TIMESTAMP and every served target, aliases included.
        if (target == X11::atom(c, "TARGETS")) {
            QList<xcb_atom_t> targets { target, X11::atom(c, "TIMESTAMP") };
            for (const Served &item : std::as_const(served)) {
                targets.append(item.target);
            }
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, quint32(targets.size()), targets.constData());
            return true;
        }
        if (target == X11::atom(c, "TIMESTAMP")) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
            return true;
        }
        const auto found = std::find_if(served.cbegin(), served.cend(), [&](const Served &item) { return item.target == target; });
        if (found == served.cend()) {
            return false;
        }
        // Values that fit in one request are written at once.
        if (found->bytes.size() <= partSize()) {
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, requestor, property, found->type, 8, quint32(found->bytes.size()), found->bytes.constData());
            return true;
        }
        // Each part follows when the reader has deleted the one before.
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Watching the reader's window before writing INCR lets us see the reader delete INCR,
        // which finds this transfer with sent 0 and sends the first part.
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &events);
        const quint32 size = quint32(found->bytes.size());
        // The INCR property holds the total size, 32 bits wide.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, X11::atom(c, "INCR"), 32, 1, &size);
        Transfer transfer { requestor, property, found->type, found->bytes, 0, QDeadlineTimer(serveTimeout) };
        transfers.append(std::move(transfer));
        if (!expiryCheck.isActive()) {
            expiryCheck.start();
        }
        return true;
    }

    // The targets for `formats`: each under its own name, byte for byte,
    // and plain text also under the names X programs ask for.
    void setServed(const Formats &newFormats)
    {
        formats = newFormats;
        served.clear();
        // Each format is served under its own atom, which is also its type.
        for (const auto &[format, bytes] : std::as_const(formats)) {
            const xcb_atom_t target = atom(format);
            served.append({ target, target, bytes });
        }
        // The text aliases are added only when the formats hold text.
        const std::optional<QByteArray> text = ClipboardFormats::textBytes(formats);
        if (!text) {
            return;
        }
        const xcb_atom_t utf8String = X11::atom(c, "UTF8_STRING");
        const QList<Served> aliases {
            { utf8String, utf8String, *text },
            { atom(utf8Text), atom(utf8Text), *text },
            { atom(plainText), atom(plainText), *text },
            // GNOME hands STRING to Wayland programs as text/plain, and
            // they read UTF-8 there; Latin-1 would turn the rest into '?'.
            { XCB_ATOM_STRING, XCB_ATOM_STRING, *text },
            { X11::atom(c, "TEXT"), utf8String, *text },
        };
        // An alias whose target a format already serves is skipped, so that format's own bytes are
        // what readers get.
        for (const Served &alias : aliases) {
            const bool present
                = std::any_of(served.cbegin(), served.cend(), [&](const Served &item) { return item.target == alias.target; });
            if (!present) {
                served.append(alias);
            }
        }
    }
};

XwaylandClipboard::XwaylandClipboard(std::chrono::milliseconds limit, QObject *parent) : QObject(parent)
{
    // Without DISPLAY there is no server to reach; m_connection stays null and isAvailable() is
    // false.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;
    }
    int screenNumber = 0;
    xcb_connection_t *c = connectWithin(limit, &screenNumber);
    if (!c) {
        qCInfo(lcXwaylandClipboard, "The X server of DISPLAY does not answer");
        return;
    }
    // Built before the checks, so every early return below disconnects through the Connection
    // destructor and leaves m_connection null.
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->c = c;

    const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!fixes || !fixes->present) {
        qCInfo(lcXwaylandClipboard, "The X server has no XFixes to follow the selections with");
        return;
    }
    // XFixes expects its version to be queried before its other requests; no reply leaves the
    // clipboard unavailable.
    X11::Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version) {
        return;
    }
    connection->fixesEvent = fixes->first_event;
    connection->clipboard = X11::atom(c, "CLIPBOARD");

    // A 1x1 input-only window that is never mapped; its PropertyChange mask is what lets
    // serverTime() hear its own append.
    connection->window = xcb_generate_id(c);
    const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, connection->window, X11::rootOfScreen(c, screenNumber), -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // Window destruction and client closing are followed too, so an owner that disappears counts
    // as a change.
    const quint32 changes = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    xcb_xfixes_select_selection_input(c, connection->window, connection->clipboard, changes);
    xcb_xfixes_select_selection_input(c, connection->window, connection->primary, changes);
    xcb_flush(c);

    connection->expiryCheck.setInterval(1s);
    // Checked once a second; the handler stops the timer when no transfer remains.
    connect(&connection->expiryCheck, &QTimer::timeout, this, [this] {
        m_connection->dropExpiredTransfers();
        if (m_connection->transfers.isEmpty()) {
            m_connection->expiryCheck.stop();
        }
    });
    connection->notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(connection->notifier, &QSocketNotifier::activated, this, [this] { dispatch(Events::read); });
    // Events that arrived with a reply are already read from the socket and
    // wake no notifier.
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        // Events read from the socket along with a reply wait in xcb's queue; draining them before
        // the loop sleeps keeps them from waiting for the next socket activity.
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { dispatch(Events::queued); });
    }
    // Set last; the handlers above use m_connection but run only from the event loop, after the
    // constructor has returned.
    m_connection = std::move(connection);
}

XwaylandClipboard::~XwaylandClipboard() = default;

bool XwaylandClipboard::isAvailable() const
{
    return m_connection != nullptr;
}

void XwaylandClipboard::dispatch(Events events)
{
    if (!m_connection) {
        return;
    }
    xcb_connection_t *c = m_connection->c;
    // read also pulls new data from the socket; queued only drains what xcb has already read.
    const auto next = events == Events::read ? &xcb_poll_for_event : &xcb_poll_for_queued_event;
    while (xcb_generic_event_t *event = next(c)) {
        m_connection->handle(event);
        std::free(event);
    }
    // Disabling the notifier makes the warning and the drop happen once for a broken connection.
    if (xcb_connection_has_error(c) && m_connection->notifier->isEnabled()) {
        qCWarning(lcXwaylandClipboard, "The connection to the X server broke");
        m_connection->notifier->setEnabled(false);
        m_connection->dropContents();
    }
    xcb_flush(c);
}

WorkerThread &XwaylandClipboard::worker() const
{
    // Created on the first read of another owner's contents and kept for later ones.
    if (!m_worker) {
        m_worker = std::make_unique<WorkerThread>(u"Xwayland clipboard reader"_s);
    }
    return *m_worker;
}

QCoro::Task<std::optional<quint32>> XwaylandClipboard::serverTime()
{
    if (!m_connection || xcb_connection_has_error(m_connection->c)) {
        co_return std::nullopt;
    }
    // Appending nothing still makes the server report a change, stamped with
    // its current time.
    xcb_change_property(m_connection->c, XCB_PROP_MODE_APPEND, m_connection->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection->c);
    // nullopt when serverTimeSeen does not arrive within serverTimeLimit.
    const std::optional<quint32> time = co_await qCoro(this, &XwaylandClipboard::serverTimeSeen, serverTimeLimit);
    co_return time;
}

QCoro::Task<bool> XwaylandClipboard::claim(Formats formats)
{
    QCoro::Task<std::optional<quint32>> asking = serverTime();
    const std::optional<quint32> time = co_await std::move(asking);
    if (!time) {
        qCInfo(lcXwaylandClipboard, "The X server did not tell its time; the clipboard is left as it is");
        co_return false;
    }
    Connection &connection = *m_connection;
    xcb_connection_t *c = connection.c;
    // Empty formats give the owner NONE, which clears CLIPBOARD.
    const xcb_window_t newOwner = formats.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : connection.window;
    xcb_set_selection_owner(c, newOwner, connection.clipboard, *time);
    // The server ignores an ownership change stamped earlier than the selection's last change, so
    // the owner is asked back to confirm it took effect.
    const X11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, connection.clipboard), nullptr));
    if (!owner || owner->owner != newOwner) {
        co_return false;
    }
    // Recorded before the XFixes notice for this change is handled from the loop, so
    // selectionChanged recognises it and does not count it again.
    connection.lastOwnChange = *time;
    ++m_changeCount;
    if (formats.isEmpty()) {
        connection.dropContents();
    } else {
        connection.ownedSince = *time;
        connection.setServed(formats);
        m_owned = true;
    }
    co_return true;
}

QCoro::Task<ClipboardRead> XwaylandClipboard::items() const
{
    // Our own contents come straight from what we serve, without a round trip through the server.
    if (m_owned) {
        ClipboardItem item;
        for (const auto &[format, bytes] : std::as_const(m_connection->formats)) {
            item.insert(format, bytes);
        }
        co_return ClipboardRead { ClipboardRead::Outcome::read, { item } };
    }
    if (!m_connection) {
        co_return ClipboardRead { ClipboardRead::Outcome::incomplete, {} };
    }
    const X11::Deadline deadline = std::chrono::steady_clock::now() + readTimeout;
    Connection *connection = m_connection.get();
    // The worker uses only the connection's reader, which has its own X connection, never the main
    // one.
    auto read
        = worker().run([connection, deadline] { return X11::readSelectionItems(connection->readerOnWorker(), "CLIPBOARD", deadline); });
    co_return co_await read;
}

QCoro::Task<std::optional<QString>> XwaylandClipboard::string() const
{
    if (m_owned) {
        const std::optional<QByteArray> text = ClipboardFormats::textBytes(m_connection->formats);
        // The served text is taken as UTF-8.
        co_return text ? std::optional(QString::fromUtf8(*text)) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> reading = readString("CLIPBOARD", std::chrono::steady_clock::now() + readTimeout);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> XwaylandClipboard::primaryString(std::chrono::milliseconds timeout) const
{
    // PRIMARY is read whoever owns it, since we never own PRIMARY.
    QCoro::Task<std::optional<QString>> reading = readString("PRIMARY", std::chrono::steady_clock::now() + timeout);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> XwaylandClipboard::readString(
    const char *selection, std::chrono::steady_clock::time_point deadline) const
{
    if (!m_connection) {
        co_return std::nullopt;
    }
    Connection *connection = m_connection.get();
    auto read = worker().run(
        [connection, selection, deadline] { return X11::readSelectionString(connection->readerOnWorker(), selection, deadline); });
    co_return co_await read;
}

QCoro::Task<> XwaylandClipboard::clearContents()
{
    QCoro::Task<bool> cleared = claim({});
    co_await std::move(cleared);
}

QCoro::Task<> XwaylandClipboard::writeItems(QList<ClipboardItem> items)
{
    // Several items become one set of formats before claiming.
    Formats formats = ClipboardFormats::merged(items);
    QCoro::Task<bool> claimed = claim(std::move(formats));
    co_await std::move(claimed);
}

QCoro::Task<> XwaylandClipboard::setTransientString(QString text)
{
    QCoro::Task<bool> claimed = claim(ClipboardFormats::transientText(text));
    co_await std::move(claimed);
}
