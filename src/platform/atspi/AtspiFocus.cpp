#include "AtspiFocus.h"

#include "AtspiWalk.h"
#include "Logging.h"
#include "WorkerThread.h"
#include "X11Support.h"

#include <QCoreApplication>
#include <QPointer>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;
using namespace std::chrono;
using namespace AtspiWalk;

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
