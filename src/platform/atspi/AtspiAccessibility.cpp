#include "AtspiAccessibility.h"

#include "AtspiFocus.h"
#include "Logging.h"
#include "WorkerThread.h"
#include "X11Support.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <atspi/atspi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// Beyond this many children a node is a long list or table, not the way to a
// focused text field.
constexpr gint maxChildrenWalked = 500;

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
    explicit Walk(X11::Deadline deadline) : m_deadline(deadline) { }

    bool expired() const { return steady_clock::now() >= m_deadline; }

    // The milliseconds left; nullopt when none are.
    std::optional<gint> left() const
    {
        const auto left = duration_cast<milliseconds>(m_deadline - steady_clock::now()).count();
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
    X11::Deadline m_deadline;
};

bool contains(AtspiStateSet *states, AtspiStateType state)
{
    return states && atspi_state_set_contains(states, state);
}

// The application's focused object: a depth-first walk over what is shown,
// the active window first.
AccessibleRef focusedObject(const Walk &walk, AtspiAccessible *application)
{
    if (!walk.states(application)) {
        return nullptr;
    }
    std::vector<AccessibleRef> windows;
    for (gint i = 0, count = walk.childCount(application); i < count; ++i) {
        if (AccessibleRef window = walk.child(application, i)) {
            windows.push_back(std::move(window));
        }
    }
    std::vector<AccessibleRef> pending;
    std::vector<AccessibleRef> activeWindows;
    for (AccessibleRef &window : windows) {
        const StateSetRef states = walk.states(window.get());
        (contains(states.get(), ATSPI_STATE_ACTIVE) ? activeWindows : pending).push_back(std::move(window));
    }
    // The stack takes from the back: active windows go last so they come first.
    std::move(activeWindows.begin(), activeWindows.end(), std::back_inserter(pending));

    while (!pending.empty() && !walk.expired()) {
        AccessibleRef node = std::move(pending.back());
        pending.pop_back();
        const StateSetRef states = walk.states(node.get());
        if (!states) {
            continue;
        }
        if (contains(states.get(), ATSPI_STATE_FOCUSED)) {
            return node;
        }
        if (!contains(states.get(), ATSPI_STATE_SHOWING) || contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) {
            continue;
        }
        const gint count = walk.childCount(node.get());
        for (gint i = count - 1; i >= 0; --i) {
            if (AccessibleRef child = walk.child(node.get(), i)) {
                pending.push_back(std::move(child));
            }
        }
    }
    return nullptr;
}

// The selected text of a text object (several selections joined by line
// breaks; empty when nothing is selected), or nullopt when it has no text.
std::optional<QString> selectedText(const Walk &walk, AtspiAccessible *object)
{
    if (!walk.arm()) {
        return std::nullopt;
    }
    const TextRef text(atspi_accessible_get_text_iface(object));
    if (!text || !walk.arm()) {
        return std::nullopt;
    }
    GError *error = nullptr;
    const gint count = atspi_text_get_n_selections(text.get(), &error);
    if (error) {
        qCDebug(lcCapture) << "The focused text did not say its selections:" << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    QStringList parts;
    for (gint i = 0; i < count; ++i) {
        if (!walk.arm()) {
            return std::nullopt;
        }
        AtspiRange *range = atspi_text_get_selection(text.get(), i, &error);
        if (error || !range) {
            qCDebug(lcCapture) << "The focused text did not give its selection:" << (error ? error->message : "no range");
            g_clear_error(&error);
            g_free(range);
            return std::nullopt;
        }
        const gint start = range->start_offset;
        const gint end = range->end_offset;
        g_free(range);
        if (start == end) {
            continue;
        }
        if (!walk.arm()) {
            return std::nullopt;
        }
        gchar *part = atspi_text_get_text(text.get(), start, end, &error);
        if (error) {
            qCDebug(lcCapture) << "The focused text did not give the selected text:" << error->message;
            g_error_free(error);
            g_free(part);
            return std::nullopt;
        }
        parts.append(QString::fromUtf8(part));
        g_free(part);
    }
    return parts.join(u'\n');
}

std::optional<QString> atspiSelectedText(qint64 processId, X11::Deadline deadline)
{
    const Walk walk(deadline);
    const AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop) {
        return std::nullopt;
    }
    for (gint i = 0, count = walk.childCount(desktop.get()); i < count && !walk.expired(); ++i) {
        const AccessibleRef application = walk.child(desktop.get(), i);
        if (!application || walk.processId(application.get()) != processId) {
            continue;
        }
        if (const AccessibleRef focused = focusedObject(walk, application.get())) {
            return selectedText(walk, focused.get());
        }
    }
    qCDebug(lcCapture) << "No focused object of the active program on the accessibility bus"
                       << (walk.expired() ? "(the read's time ran out)" : "");
    return std::nullopt;
}

// PRIMARY's text, asked of its owner within the deadline.
std::optional<QString> primaryText(X11::SelectionReader &reader, X11::Deadline deadline)
{
    xcb_connection_t *connection = reader.connection();
    if (const std::optional<QByteArray> utf8 = reader.convert(XCB_ATOM_PRIMARY, X11::atom(connection, "UTF8_STRING"), deadline)) {
        return QString::fromUtf8(*utf8);
    }
    if (steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    if (const std::optional<QByteArray> latin1 = reader.convert(XCB_ATOM_PRIMARY, XCB_ATOM_STRING, deadline)) {
        return QString::fromLatin1(*latin1);
    }
    return std::nullopt;
}

// The library keeps process-wide state that does not survive being shut
// down and started again, so it is started once and stays. Runs on the
// accessibility thread only.
bool startAtspi()
{
    static bool started = false;
    if (!started) {
        // 0: started now; 1: started before, elsewhere in this process.
        const int result = atspi_init();
        if (result > 1) {
            return false;
        }
        started = true;
        if (const AccessibleRef desktop { atspi_get_desktop(0) }) {
            // Only states are kept, and the walk asks for them afresh. They
            // must be kept at all: an application with a connection of its own
            // (GTK) answers the library's request for its objects there, and
            // the library tests a state of each while it dispatches that
            // connection. Were the state not kept, the test would ask over the
            // same connection and wait forever for the dispatch it is inside.
            atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_STATES);
        }
    }
    // The library's bus connection is served by the loop of this thread, not
    // by the main thread's, where its handlers would race with our calls.
    // Held, so that its address is never taken by another context.
    static GMainContext *served = nullptr;
    if (GMainContext *context = g_main_context_get_thread_default(); context && context != served) {
        atspi_set_main_context(context);
        if (served) {
            g_main_context_unref(served);
        }
        served = g_main_context_ref(context);
    }
    return true;
}

// The front window and its program, as the window manager reports them.
struct Front
{
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<qint64> processId;
};

Front front(xcb_connection_t *connection)
{
    const xcb_window_t window = X11::activeWindow(connection);
    if (window == XCB_WINDOW_NONE) {
        return {};
    }
    return { window, X11::windowProcessId(connection, window) };
}

// The front program's selection through the accessibility bus. Runs on the
// accessibility thread.
std::optional<QString> readAccessible(qint64 ownProcess, X11::Deadline deadline)
{
    const X11::PrivateConnection connection;
    if (!connection.isValid()) {
        qCDebug(lcCapture) << "No X connection for the accessibility read";
        return std::nullopt;
    }
    const std::optional<qint64> frontProcess = front(connection.get()).processId;
    if (!frontProcess) {
        qCDebug(lcCapture) << "The active window names no process";
        return std::nullopt;
    }
    // Our own accessibility objects are not asked: our selection is read
    // from Qt directly.
    if (*frontProcess == ownProcess) {
        return std::nullopt;
    }
    if (!startAtspi()) {
        qCDebug(lcCapture) << "The accessibility bus cannot be reached";
        return std::nullopt;
    }
    return atspiSelectedText(*frontProcess, deadline);
}

struct PrimaryRead
{
    std::optional<QString> text;
    // PRIMARY is ours: Qt has the text, on the main thread.
    bool ownPrimary = false;
};

// PRIMARY holds whatever was selected last anywhere; it is taken only from
// the program whose window is in front, so another program's old selection
// never passes for this one's.
PrimaryRead readPrimary(quint32 ownClient, X11::Deadline deadline)
{
    X11::SelectionReader reader;
    if (!reader.isValid()) {
        return {};
    }
    xcb_connection_t *connection = reader.connection();
    const Front shown = front(connection);
    if (shown.window == XCB_WINDOW_NONE) {
        return {};
    }
    const xcb_window_t owner = reader.owner(XCB_ATOM_PRIMARY);
    if (owner == XCB_WINDOW_NONE) {
        return {};
    }
    const bool sameProgram = X11::sameClient(connection, owner, shown.window)
        || (shown.processId && X11::windowProcessId(connection, owner) == shown.processId);
    if (!sameProgram) {
        return {};
    }
    if ((owner & ~xcb_get_setup(connection)->resource_id_mask) == ownClient) {
        return { std::nullopt, true };
    }
    return { primaryText(reader, deadline), false };
}

// The library keeps its state on one thread for the whole process. A read
// that never came back keeps that thread: later reads go round it, to
// PRIMARY, until it is free again.
WorkerThread &accessibilityThread()
{
    return WorkerThread::shared(u"Accessibility"_s);
}

// PRIMARY is read on a thread of its own, so that a read of the
// accessibility bus that does not come back leaves it working.
WorkerThread &primaryThread()
{
    return WorkerThread::shared(u"Primary selection"_s);
}

// How much longer than its deadline the main thread waits for a read: every
// call of the read ends at the deadline, and handing the result back takes
// a turn of the event loop.
constexpr milliseconds handBackAllowance { 100 };

milliseconds waitFor(X11::Deadline deadline)
{
    return std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(0)) + handBackAllowance;
}

}

bool AtspiAccessibility::isProcessTrusted() const
{
    xcb_connection_t *connection = X11::connection();
    return connection && X11::hasXTest(connection);
}

QCoro::Task<std::optional<QString>> AtspiAccessibility::focusedSelectedText(milliseconds timeout)
{
    const X11::Deadline deadline = steady_clock::now() + timeout;
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        qCDebug(lcCapture) << "No X connection: nothing read";
        co_return std::nullopt;
    }
    const qint64 ownProcess = QCoreApplication::applicationPid();
    if (WorkerThread &thread = accessibilityThread(); !thread.isBusy()) {
        auto call = thread.run([=] { return readAccessible(ownProcess, deadline); });
        const std::optional<std::optional<QString>> read = co_await call.within(waitFor(deadline));
        if (read && *read) {
            co_return std::move(*read);
        }
        if (!read) {
            qCDebug(lcCapture) << "The accessibility read did not come back within" << timeout.count() << "ms";
        }
    } else {
        qCDebug(lcCapture) << "An earlier accessibility read has not come back yet; asking PRIMARY";
    }
    if (steady_clock::now() >= deadline) {
        qCDebug(lcCapture) << "No time left to ask PRIMARY";
        co_return std::nullopt;
    }

    WorkerThread &thread = primaryThread();
    if (thread.isBusy()) {
        qCDebug(lcCapture) << "An earlier read of PRIMARY has not come back yet";
        co_return std::nullopt;
    }
    const quint32 ownClient = xcb_get_setup(connection)->resource_id_base;
    auto call = thread.run([=] { return readPrimary(ownClient, deadline); });
    const std::optional<PrimaryRead> read = co_await call.within(waitFor(deadline));
    if (!read) {
        qCDebug(lcCapture) << "The read of PRIMARY did not come back in time";
        co_return std::nullopt;
    }
    if (read->ownPrimary) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Asking Qt for a selection it does not hold would wait on ourselves.
        if (!clipboard->ownsSelection()) {
            co_return std::nullopt;
        }
        co_return clipboard->text(QClipboard::Selection);
    }
    co_return read->text;
}

void AtspiAccessibility::requestTrust()
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    message << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(message, QDBus::NoBlock);
}

void AtspiAccessibility::openAccessibilitySettings()
{
    struct Launcher
    {
        QStringList desktops;
        QString program;
        QStringList arguments;
    };
    static const QList<Launcher> launchers {
        { { u"gnome"_s, u"unity"_s, u"ubuntu"_s, u"pop"_s }, u"gnome-control-center"_s, { u"universal-access"_s } },
        { { u"kde"_s }, u"systemsettings"_s, { u"kcm_access"_s } },
        { { u"kde"_s }, u"systemsettings5"_s, { u"kcm_access"_s } },
        { { u"xfce"_s }, u"xfce4-accessibility-settings"_s, {} },
        { { u"mate"_s }, u"mate-at-properties"_s, {} },
        { { u"x-cinnamon"_s, u"cinnamon"_s }, u"cinnamon-settings"_s, { u"universal-access"_s } },
        { { u"budgie"_s }, u"budgie-control-center"_s, { u"universal-access"_s } },
    };
    const QStringList running = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : running) {
        for (const Launcher &launcher : launchers) {
            if (!launcher.desktops.contains(desktop)) {
                continue;
            }
            const QString path = QStandardPaths::findExecutable(launcher.program);
            if (!path.isEmpty() && QProcess::startDetached(path, launcher.arguments)) {
                return;
            }
        }
    }
}

namespace {

struct ActiveApplication
{
    AtspiFocus::Focus focus;
    // The application's focused object.
    AccessibleRef focused;
};

// Whether a window is active, asked of its application directly. The
// library's way, dropping what it kept and asking afresh, drops what it kept
// of every descendant too, and recurses without end through the tree of an
// application whose objects lead back to their ancestors (met on GNOME).
bool isActiveWindow(const Walk &walk, AtspiAccessible *window)
{
    const std::optional<gint> timeout = walk.left();
    const AtspiApplication *owner = window->parent.app;
    DBusConnection *bus = atspi_get_a11y_bus();
    if (!timeout || !owner || !owner->bus_name || !window->parent.path || !bus) {
        return false;
    }
    DBusMessage *message = dbus_message_new_method_call(owner->bus_name, window->parent.path, "org.a11y.atspi.Accessible", "GetState");
    if (!message) {
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, message, *timeout, &error);
    dbus_message_unref(message);
    dbus_error_free(&error);
    if (!reply) {
        return false;
    }
    bool active = false;
    DBusMessageIter iter;
    DBusMessageIter words;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&iter, &words);
        if (dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32) {
            dbus_uint32_t first = 0;
            dbus_message_iter_get_basic(&words, &first);
            active = (first & (1u << ATSPI_STATE_ACTIVE)) != 0;
        }
    }
    dbus_message_unref(reply);
    return active;
}

// Whether the focused object is a terminal.
bool isTerminal(const Walk &walk, AtspiAccessible *focused)
{
    if (!walk.arm()) {
        return false;
    }
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(focused, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return role == ATSPI_ROLE_TERMINAL;
}

// X11 programs under Xwayland (xterm) are not on the accessibility bus; the
// X server still names its front window and that window's class.
TerminalCopyKeys frontWindowCopyKeys()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return TerminalCopyKeys::NotATerminal;
    }
    const X11::PrivateConnection connection;
    if (!connection.isValid()) {
        return TerminalCopyKeys::NotATerminal;
    }
    const xcb_window_t window = X11::activeWindow(connection.get());
    if (window == XCB_WINDOW_NONE) {
        return TerminalCopyKeys::NotATerminal;
    }
    const X11::WindowClass windowClass = X11::windowClass(connection.get(), window);
    return terminalCopyKeys(windowClass.instance, windowClass.className);
}

// The first application other than `ownProcess` that has an active window
// and whose focused object can be found: a hidden GTK 4 window can stay
// active and visible with nothing focused in it (the portal's dialog on
// GNOME, long after it was answered). Runs on the accessibility thread.
std::optional<ActiveApplication> findActiveApplication(const Walk &walk, qint64 ownProcess)
{
    const AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop) {
        return std::nullopt;
    }
    for (gint i = 0, count = walk.childCount(desktop.get()); i < count && !walk.expired(); ++i) {
        const AccessibleRef application = walk.child(desktop.get(), i);
        if (!application) {
            continue;
        }
        const std::optional<qint64> processId = walk.processId(application.get());
        if (!processId || *processId == ownProcess) {
            continue;
        }
        for (gint w = 0, windows = walk.childCount(application.get()); w < windows && !walk.expired(); ++w) {
            const AccessibleRef window = walk.child(application.get(), w);
            if (window && isActiveWindow(walk, window.get())) {
                AccessibleRef focused = focusedObject(walk, application.get());
                if (!focused) {
                    break;
                }
                gchar *name = walk.arm() ? atspi_accessible_get_name(application.get(), nullptr) : nullptr;
                ActiveApplication found { { processId, QString::fromUtf8(name) }, std::move(focused) };
                g_free(name);
                return found;
            }
        }
    }
    return std::nullopt;
}

}

QCoro::Task<std::optional<AtspiFocus::Focus>> AtspiFocus::activeApplication(qint64 ownProcess, milliseconds timeout)
{
    const X11::Deadline deadline = steady_clock::now() + timeout;
    WorkerThread &thread = accessibilityThread();
    if (thread.isBusy()) {
        co_return std::nullopt;
    }
    auto call = thread.run([=]() -> std::optional<Focus> {
        if (!startAtspi()) {
            return std::nullopt;
        }
        const Walk walk(deadline);
        std::optional<ActiveApplication> active = findActiveApplication(walk, ownProcess);
        if (!active) {
            return Focus { std::nullopt, {}, frontWindowCopyKeys() };
        }
        Focus focus = active->focus;
        focus.copyKeys = accessibleTerminalCopyKeys(focus.applicationName, isTerminal(walk, active->focused.get()));
        return focus;
    });
    const std::optional<std::optional<Focus>> read = co_await call.within(waitFor(deadline));
    co_return read ? *read : std::nullopt;
}

namespace {

constexpr milliseconds activationProcessRead { 200 };

struct ActivationWatch
{
    QPointer<QObject> receiver;
    std::function<void(AtspiFocus::Activation)> changed;
};

// Runs on the accessibility thread, whose loop serves the library.
void handleWindowEvent(AtspiEvent *event, void *data)
{
    const auto *watch = static_cast<const ActivationWatch *>(data);
    const bool active = qstrcmp(event->type, "window:activate") == 0;
    std::optional<qint64> processId;
    if (event->source) {
        processId = Walk(steady_clock::now() + activationProcessRead).processId(event->source);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
    if (!processId) {
        return;
    }
    const AtspiFocus::Activation activation { *processId, active };
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [watch, activation] {
            if (watch->receiver) {
                watch->changed(activation);
            }
        },
        Qt::QueuedConnection);
}

}

void AtspiFocus::watchActivations(QObject *receiver, std::function<void(Activation)> changed)
{
    // Kept with the listener, which stays registered.
    auto *watch = new ActivationWatch { receiver, std::move(changed) };
    accessibilityThread().run([watch] {
        if (!startAtspi()) {
            return;
        }
        AtspiEventListener *listener = atspi_event_listener_new(handleWindowEvent, watch, nullptr);
        for (const char *type : { "window:activate", "window:deactivate" }) {
            GError *error = nullptr;
            if (!atspi_event_listener_register(listener, type, &error)) {
                qCDebug(lcCapture) << "Cannot listen to" << type << "on the accessibility bus:" << (error ? error->message : "");
            }
            g_clear_error(&error);
        }
    });
}

QCoro::Task<std::optional<QString>> AtspiFocus::selectedText(qint64 ownProcess, milliseconds timeout)
{
    const X11::Deadline deadline = steady_clock::now() + timeout;
    // Queued behind a read under way (the focus read a capture starts with)
    // rather than given up; the wait still ends at the deadline.
    WorkerThread &thread = accessibilityThread();
    auto call = thread.run([=]() -> std::optional<QString> {
        if (!startAtspi()) {
            return std::nullopt;
        }
        const Walk walk(deadline);
        const std::optional<ActiveApplication> active = findActiveApplication(walk, ownProcess);
        return active ? ::selectedText(walk, active->focused.get()) : std::nullopt;
    });
    const std::optional<std::optional<QString>> read = co_await call.within(waitFor(deadline));
    co_return read ? *read : std::nullopt;
}
