/*
 * Reads the front program's selected text on X11: first through the accessibility bus on the
 * shared accessibility thread, then, when that yields nothing, from the PRIMARY selection on a
 * worker thread of its own. focusedSelectedText runs both reads against one deadline, skips a
 * thread whose earlier read has not come back, and resumes on the main thread with the answer.
 * Each worker opens its own X connection. A PRIMARY held by this very process is answered from
 * Qt's clipboard on the main thread instead.
 */
#include "AtspiAccessibility.h"

#include "AtspiWalk.h"
#include "Logging.h"
#include "WorkerThread.h"
#include "X11Support.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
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
using namespace AtspiWalk;

namespace {

// Walks the desktop's applications in order until one matches `processId` and has a focused
// object, and returns that object's selection as it is, even when it is nullopt. A match without a
// focused object is passed over, and the walk stops once its deadline expires.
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
    // Logged both when no application matched and when the walk ran out of time.
    qCDebug(lcCapture) << "No focused object of the active program on the accessibility bus"
                       << (walk.expired() ? "(the read's time ran out)" : "");
    return std::nullopt;
}

// PRIMARY's text, asked of its owner within the deadline.
std::optional<QString> primaryText(X11::SelectionReader &reader, X11::Deadline deadline)
{
    xcb_connection_t *connection = reader.connection();
    // UTF8_STRING is asked first. STRING, decoded as Latin-1, is asked only after it fails and
    // only while time remains, since a failed conversion may already have used up the deadline.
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
    // The process may be nullopt while the window is still set, when the window names no process.
    return { window, X11::windowProcessId(connection, window) };
}

// The front program's selection through the accessibility bus. Runs on the
// accessibility thread.
std::optional<QString> readAccessible(qint64 ownProcess, X11::Deadline deadline)
{
    // A connection of its own, because this runs on the accessibility thread rather than on the
    // main thread's connection.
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
    // The owner counts as the front program when X puts both windows under one client, or when
    // both name the same process. A front window without a process can only match the first way.
    const bool sameProgram = X11::sameClient(connection, owner, shown.window)
        || (shown.processId && X11::windowProcessId(connection, owner) == shown.processId);
    if (!sameProgram) {
        return {};
    }
    // Masking off the resource-id bits leaves the owner's client base; for example, mask 0x1FFFFF
    // and owner 0x3C00005 give 0x3C00000. When that equals ours, this process owns PRIMARY, and a
    // conversion here would wait on the main thread, which has to answer it.
    if ((owner & ~xcb_get_setup(connection)->resource_id_mask) == ownClient) {
        return { std::nullopt, true };
    }
    return { primaryText(reader, deadline), false };
}

// PRIMARY is read on a thread of its own, so that a read of the
// accessibility bus that does not come back leaves it working.
WorkerThread &primaryThread()
{
    // Shared by name, so every read of PRIMARY in the process queues on the same worker.
    return WorkerThread::shared(u"Primary selection"_s);
}

}

bool AtspiAccessibility::isProcessTrusted() const
{
    xcb_connection_t *connection = X11::connection();
    // Trust here means only that the display offers XTEST; no null connection counts as trusted.
    return connection && X11::hasXTest(connection);
}

QCoro::Task<std::optional<QString>> AtspiAccessibility::focusedSelectedText(milliseconds timeout)
{
    // One deadline covers both reads, so PRIMARY gets only the time the accessibility read leaves.
    const X11::Deadline deadline = steady_clock::now() + timeout;
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        qCDebug(lcCapture) << "No X connection: nothing read";
        co_return std::nullopt;
    }
    const qint64 ownProcess = QCoreApplication::applicationPid();
    // A busy thread still holds an earlier read that has not come back; a new read would queue
    // behind it, so the code goes straight to PRIMARY.
    if (WorkerThread &thread = accessibilityThread(); !thread.isBusy()) {
        auto call = thread.run([=] { return readAccessible(ownProcess, deadline); });
        // The outer nullopt means the wait timed out; the inner one means the read came back with
        // nothing. Only an actual text, empty or not, ends the search here.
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
    // Our own client base, compared against PRIMARY's owner on the worker.
    const quint32 ownClient = xcb_get_setup(connection)->resource_id_base;
    auto call = thread.run([=] { return readPrimary(ownClient, deadline); });
    const std::optional<PrimaryRead> read = co_await call.within(waitFor(deadline));
    if (!read) {
        qCDebug(lcCapture) << "The read of PRIMARY did not come back in time";
        co_return std::nullopt;
    }
    // The worker only reports that we own PRIMARY; the text is taken here, on the main thread,
    // where Qt holds it.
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
    // Sets IsEnabled on the accessibility bus's status object without waiting for a reply; whether
    // it took effect is not checked.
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
    // XDG_CURRENT_DESKTOP is lowercased and split on colons. Desktops are tried in that order and
    // launchers in table order, so KDE tries systemsettings before systemsettings5. The first
    // program that is found and starts ends the search; when none does, nothing happens.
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
