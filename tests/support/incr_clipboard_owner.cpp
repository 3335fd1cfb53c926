// Owns CLIPBOARD on the X display and serves one target through the
// incremental transfer, in parts of a given size: a given number of them, or
// without end; or, with "plain", as one property. Usage:
//   incr_clipboard_owner TARGET PART_BYTES PARTS|endless|plain
// Byte i of what it serves is 'a' + i % 26. Prints "owned" once it owns the
// selection, and runs until another program takes it or it is ended.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Interns an atom by name, creating it if needed. A failed reply yields XCB_ATOM_NONE, and the
// reply, allocated by xcb, is released with free.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The stream's bytes from `offset` on.
std::vector<char> part(std::uint64_t offset, std::size_t size)
{
    // Byte at stream position p is 'a' + p % 26, so each part carries on the alphabet where the
    // last stopped: offset 30, size 3 gives "efg".
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = char('a' + (offset + i) % 26);
    }
    return bytes;
}

// Progress of one incremental transfer: bytes sent so far, which is the next part's offset, and
// parts still due before the empty closing part.
struct Transfer
{
    std::uint64_t sent = 0;
    long partsLeft = 0;
};

}

int main(int argc, char *argv[])
{
    // Any other argument count exits with status 2 after printing the usage.
    if (argc != 4) {
        std::fputs("usage: incr_clipboard_owner TARGET PART_BYTES PARTS|endless|plain\n", stderr);
        return 2;
    }
    const std::size_t partBytes = std::strtoul(argv[2], nullptr, 10);
    const std::string parts = argv[3];
    const bool endless = parts == "endless";
    const bool plain = parts == "plain";
    // The part count only matters in counted mode: "3" sends three parts and then the empty one.
    const long partCount = endless || plain ? 0 : std::strtol(parts.c_str(), nullptr, 10);

    // A null display name uses the DISPLAY environment variable; a failed connection exits with 1.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("incr_clipboard_owner: no X display\n", stderr);
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t incr = intern(c, "INCR");
    const xcb_atom_t target = intern(c, argv[1]);

    const xcb_window_t window = xcb_generate_id(c);
    // A 1x1 input-only window that is never mapped; it only gives the program an id to own the
    // selection with and to receive requests on.
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    // Setting the owner gives no reply, so the owner is read back to confirm it before "owned" is
    // announced.
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned) {
        std::fputs("incr_clipboard_owner: could not own CLIPBOARD\n", stderr);
        return 1;
    }
    std::puts("owned");
    // Flushed at once so a process reading the pipe sees "owned" without waiting for the buffer to
    // fill.
    std::fflush(stdout);

    // Transfers under way, by requestor and property.
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
    // Runs until the connection fails, when the wait returns null, or until SelectionClear breaks
    // out.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        // The high bit marks events delivered through SendEvent; masking it handles those like any
        // other.
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            // Set to None below when the target is refused.
            xcb_atom_t property = request->property;
            // TARGETS is answered with two 32-bit atoms: TARGETS itself and the served target.
            if (request->target == targets) {
                const xcb_atom_t offered[] = { targets, target };
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
            } else if (request->target == target && plain) {
                // Plain mode puts the whole content, PART_BYTES bytes of type TARGET, into the
                // property in one step.
                const std::vector<char> bytes = part(0, partBytes);
                xcb_change_property(
                    c, XCB_PROP_MODE_REPLACE, request->requestor, property, target, 8, std::uint32_t(bytes.size()), bytes.data());
            } else if (request->target == target) {
                // Each deletion of the property by the requestor asks for
                // the next part.
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selects PropertyChange on the requestor's window, so its deletions reach this
                // client as PropertyNotify events.
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t announced = std::uint32_t(partBytes);
                // The INCR property holds one 32-bit value, here PART_BYTES, announcing the
                // transfer.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &announced);
                // Keyed by requestor and property, so transfers to different windows or properties
                // run side by side; a repeated request for the same pair starts over at offset 0.
                transfers[{ request->requestor, property }] = Transfer { 0, partCount };
            } else {
                // Any other target is refused by notifying with property None.
                property = XCB_ATOM_NONE;
            }
            // Copies the request's fields so the requestor can match the reply. For INCR the
            // property is set before this is sent, so the requestor reads INCR and deletes it,
            // which asks for the first part.
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            // With an empty event mask the event goes to the client that created the requestor
            // window.
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            const auto found = transfers.find({ notify->window, notify->atom });
            // Only deletions advance a transfer; this program's own writes raise new-value
            // notifications, which fall through here.
            if (notify->state == XCB_PROPERTY_DELETE && found != transfers.end()) {
                Transfer &transfer = found->second;
                // With PARTS 2 and PART_BYTES 4, deleting INCR brings "abcd", the next deletion
                // "efgh", and the third the empty part.
                if (endless || transfer.partsLeft > 0) {
                    const std::vector<char> bytes = part(transfer.sent, partBytes);
                    xcb_change_property(
                        c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, target, 8, std::uint32_t(bytes.size()), bytes.data());
                    transfer.sent += bytes.size();
                    // In endless mode this goes negative unchecked, since the endless test comes
                    // first.
                    --transfer.partsLeft;
                } else {
                    // An empty part ends the transfer.
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, target, 8, 0, nullptr);
                    // Forgotten after the empty part, so later deletions of that property are
                    // ignored.
                    transfers.erase(found);
                }
            }
        }
        // Errors, such as a requestor's window that went away mid-transfer,
        // end nothing here.
        std::free(event);
        // Sends the requests buffered while handling this event before waiting for the next.
        xcb_flush(c);
    }
    // Reached after SelectionClear or a lost connection; both exit with 0.
    xcb_disconnect(c);
    return 0;
}
