// Another program's clipboard: offers each given type with the bytes of the
// given file, and prints "ready" once it owns the clipboard.
//
// With --slow TARGET FILE it offers one X11 target instead, always by
// incremental transfer in small parts with a pause before each, as a program
// that is busy or far away does; a line "fast" on standard input ends the
// pauses. It exits when another program takes the clipboard.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Each incremental part carries at most 64 KiB. A 100,000,000-byte file therefore takes 1,526
// parts plus the empty closing one, so with the 10 ms pause the transfer lasts over 15 s while
// paced.
constexpr quint32 partSize = 64 * 1024;
constexpr auto partPause = std::chrono::milliseconds(10);

struct FreeDeleter
{
    // xcb allocates each reply with malloc and the caller must free it, so Reply releases it with
    // std::free.
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // Blocks for the server's answer; with only_if_exists 0 the atom is created if missing. A
    // failed request leaves a null reply and yields XCB_ATOM_NONE.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// One requestor's transfer: the next part goes when it has deleted the last.
struct Transfer
{
    // The requestor's property that parts are written to, and the number of bytes already sent.
    xcb_atom_t property = XCB_ATOM_NONE;
    quint32 offset = 0;
};

// Owns CLIPBOARD through an unmapped 1×1 input-only window. It answers TARGETS with TARGETS and
// its single target, serves that target only by INCR, and refuses all others.
class SlowOwner
{
public:
    SlowOwner(xcb_connection_t *c, xcb_atom_t target, QByteArray bytes) : m_c(c), m_target(target), m_bytes(std::move(bytes))
    {
        m_clipboard = internAtom(c, "CLIPBOARD");
        m_targets = internAtom(c, "TARGETS");
        m_incr = internAtom(c, "INCR");
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        xcb_create_window(
            c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // XCB_CURRENT_TIME asks for ownership unconditionally; ownsClipboard then checks whether
        // the server granted it.
        xcb_set_selection_owner(c, m_window, m_clipboard, XCB_CURRENT_TIME);
    }

    bool ownsClipboard() const
    {
        // The reply also shows that the earlier set-owner request was processed, because the
        // server handles one connection's requests in order.
        const Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        return reply && reply->owner == m_window;
    }

    // False once the clipboard went to another program.
    bool handle(const xcb_generic_event_t *event)
    {
        // The high bit marks events delivered by SendEvent; masking it lets those be handled like
        // the server's own.
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_CLEAR:
            return false;
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
            break;
        case XCB_PROPERTY_NOTIFY:
            continueTransfer(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
            break;
        default:
            // Errors of a requestor that left mid-transfer among them.
            break;
        }
        return true;
    }

    bool paced = true;

private:
    void answer(const xcb_selection_request_event_t &request)
    {
        // A requestor that names no property gets the answer in a property named after the target.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        xcb_atom_t answered = property;
        if (request.target == m_targets) {
            // Two 32-bit atoms: the bookkeeping target and the one real target.
            const xcb_atom_t offered[] = { m_targets, m_target };
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request.target == m_target) {
            const quint32 size = quint32(m_bytes.size());
            const quint32 mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
            // Subscribing to property changes on the requestor's window is what delivers its
            // deletions as PropertyNotify events, which drive continueTransfer.
            xcb_change_window_attributes(m_c, request.requestor, XCB_CW_EVENT_MASK, mask);
            // The INCR property holds the total size. Sending of the first part waits until the
            // requestor deletes this property.
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1, &size);
            // One transfer per requestor window: a new request from the same window restarts at
            // offset 0.
            m_transfers.insert(request.requestor, Transfer { property, 0 });
        } else {
            // An unknown target is refused by notifying with property None.
            answered = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered;
        // The notify is sent for every request, refused ones included, so no requestor is left
        // waiting.
        xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    }

    void continueTransfer(const xcb_property_notify_event_t &notify)
    {
        const auto found = m_transfers.find(notify.window);
        // Only the deletion of the property being transferred, on a window with a transfer under
        // way, sends the next part; other property events are ignored.
        if (found == m_transfers.end() || notify.atom != found->property || notify.state != XCB_PROPERTY_DELETE) {
            return;
        }
        if (paced) {
            // The pause comes before every part, the first and the closing empty one included,
            // until "fast" arrives.
            std::this_thread::sleep_for(partPause);
        }
        // For 100,000 bytes the parts are 65,536, then 34,464, then 0 once the offset reaches the
        // size.
        const quint32 length = std::min(partSize, quint32(m_bytes.size()) - found->offset);
        xcb_change_property(
            m_c, XCB_PROP_MODE_REPLACE, notify.window, found->property, m_target, 8, length, m_bytes.constData() + found->offset);
        found->offset += length;
        // The empty part that ends the transfer has been written.
        if (length == 0) {
            m_transfers.erase(found);
        }
    }

    xcb_connection_t *m_c;
    xcb_atom_t m_target;
    QByteArray m_bytes;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    QHash<xcb_window_t, Transfer> m_transfers;
};

// Returns 1 if the file, the connection or the ownership fails, and 0 once another program takes
// the clipboard.
int serveSlowly(const char *target, const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 1;
    }
    SlowOwner owner(c, internAtom(c, target), file.readAll());
    if (!owner.ownsClipboard()) {
        return 1;
    }
    // Printed only after ownership is confirmed; the test waits for this line before relying on
    // the clipboard.
    std::puts("ready");
    std::fflush(stdout);

    bool inputOpen = true;
    for (;;) {
        // Drains every queued event before blocking, because poll would not wake for events xcb
        // has already read into its queue.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const bool owning = owner.handle(event);
            std::free(event);
            if (!owning) {
                xcb_disconnect(c);
                return 0;
            }
        }
        // Sends the property writes and notifies queued while handling events; a broken connection
        // ends the program with 1.
        xcb_flush(c);
        if (xcb_connection_has_error(c)) {
            return 1;
        }
        pollfd descriptors[] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
        // Standard input leaves the poll set once it reaches end of file or an error; otherwise a
        // closed input would stay readable and the loop would spin.
        poll(descriptors, inputOpen ? 2 : 1, -1);
        if (inputOpen && descriptors[1].revents != 0) {
            char line[64];
            const ssize_t got = read(STDIN_FILENO, line, sizeof line);
            inputOpen = got > 0;
            // "fast" anywhere in a read turns the pauses off for every current and later part.
            if (got > 0 && QByteArray(line, got).contains("fast")) {
                owner.paced = false;
            }
        }
    }
}

}

int main(int argc, char *argv[])
{
    // The slow mode is chosen before any QGuiApplication exists; it runs on its own xcb connection
    // and its own loop.
    if (argc == 4 && std::strcmp(argv[1], "--slow") == 0) {
        return serveSlowly(argv[2], argv[3]);
    }
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // Arguments must come in TYPE FILE pairs; an odd count or none prints the usage and returns 2.
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
        std::fputs("usage: capture_clipboardowner TYPE FILE [TYPE FILE...]\n"
                   "       capture_clipboardowner --slow TARGET FILE\n",
            stderr);
        return 2;
    }
    // The clipboard takes ownership of the QMimeData passed to setMimeData, so it is not deleted
    // here.
    auto *data = new QMimeData;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        QFile file(arguments.at(i + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        data->setData(arguments.at(i), file.readAll());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    // Exits with 1 if Qt's clipboard did not end up owned by this program.
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
