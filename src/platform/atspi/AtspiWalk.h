#pragma once

#include <QString>
#include <QtGlobal>

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

class WorkerThread;

// The walk over the accessibility bus that both of its readers share: the
// one with the X11 window system beside it and the one without (Wayland).
namespace AtspiWalk {

using Deadline = std::chrono::steady_clock::time_point;

// Beyond this many children a node is a long list or table, not the way to a
// focused text field.
inline constexpr gint maxChildrenWalked = 500;

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AccessibleRef = std::unique_ptr<AtspiAccessible, GObjectUnref>;
using StateSetRef = std::unique_ptr<AtspiStateSet, GObjectUnref>;
using TextRef = std::unique_ptr<AtspiText, GObjectUnref>;

// Every D-Bus call of a walk is bounded by what is left of its time. The
// library asks once for each of our calls, except where noted, as long as
// the object's states are kept: the walk asks for them first.
class Walk
{
public:
    explicit Walk(Deadline deadline) : m_deadline(deadline) { }

    bool expired() const { return std::chrono::steady_clock::now() >= m_deadline; }

    // The milliseconds left; nullopt when none are.
    std::optional<gint> left() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        return gint(left);
    }

    // Sets the library's call time-out so that `calls` calls made one after
    // another end by the deadline; false when no time is left. On an
    // application's own connection the library waits up to twice its
    // time-out: it waits once more when the time has only just run out.
    bool arm(int calls = 1) const
    {
        const std::optional<gint> ms = left();
        if (!ms) {
            return false;
        }
        const gint timeout = std::max(*ms / (2 * calls), 1);
        atspi_set_timeout(timeout, timeout);
        return true;
    }

    gint childCount(AtspiAccessible *node) const
    {
        if (!arm()) {
            return 0;
        }
        GError *error = nullptr;
        const gint count = atspi_accessible_get_child_count(node, &error);
        if (error) {
            g_error_free(error);
            return 0;
        }
        return std::clamp(count, 0, maxChildrenWalked);
    }

    AccessibleRef child(AtspiAccessible *node, gint index) const
    {
        if (!arm()) {
            return nullptr;
        }
        GError *error = nullptr;
        AccessibleRef result(atspi_accessible_get_child_at_index(node, index, &error));
        if (error) {
            g_error_free(error);
            return nullptr;
        }
        return result;
    }

    // Asked afresh, since what the library kept may be stale. With the kept
    // states dropped, the library asks twice: whether the object is
    // transient, then for its states. Only this object's are dropped: the
    // library's own clearing recurses into every child it keeps, without end
    // where a tree holds a cycle (seen on GNOME, the stack ran out).
    StateSetRef states(AtspiAccessible *node) const
    {
        if (!arm(2)) {
            return nullptr;
        }
        node->cached_properties = ATSPI_CACHE_NONE;
        return StateSetRef(atspi_accessible_get_state_set(node));
    }

    // Asked of the bus here: the library's own query waits as long as
    // D-Bus's default time-out.
    std::optional<qint64> processId(AtspiAccessible *application) const
    {
        const std::optional<gint> timeout = left();
        const AtspiApplication *owner = application->parent.app;
        DBusConnection *bus = atspi_get_a11y_bus();
        if (!timeout || !owner || !owner->bus_name || !bus) {
            return std::nullopt;
        }
        DBusMessage *message
            = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        if (!message) {
            return std::nullopt;
        }
        const char *name = owner->bus_name;
        dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, message, *timeout, &error);
        dbus_message_unref(message);
        dbus_uint32_t pid = 0;
        const bool answered = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
        if (reply) {
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
        return answered ? std::optional(qint64(pid)) : std::nullopt;
    }

private:
    Deadline m_deadline;
};

bool contains(AtspiStateSet *states, AtspiStateType state);

// The application's focused object: a depth-first walk over what is shown,
// the active window first.
AccessibleRef focusedObject(const Walk &walk, AtspiAccessible *application);

// The selected text of a text object (several selections joined by line
// breaks; empty when nothing is selected), or nullopt when it has no text.
std::optional<QString> selectedText(const Walk &walk, AtspiAccessible *object);

// The library keeps process-wide state that does not survive being shut
// down and started again, so it is started once and stays. Runs on the
// accessibility thread only.
bool startAtspi();

// The library keeps its state on one thread for the whole process. A read
// that never came back keeps that thread: later reads go round it, to
// PRIMARY, until it is free again.
WorkerThread &accessibilityThread();

// How long the main thread waits for a read that ends at `deadline`.
std::chrono::milliseconds waitFor(Deadline deadline);

}
