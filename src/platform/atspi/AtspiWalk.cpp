#include "AtspiWalk.h"

#include "Logging.h"
#include "WorkerThread.h"

#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace AtspiWalk {

bool contains(AtspiStateSet *states, AtspiStateType state)
{
    return states && atspi_state_set_contains(states, state);
}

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

WorkerThread &accessibilityThread()
{
    return WorkerThread::shared(u"Accessibility"_s);
}

// Every call of the read ends at the deadline, and handing the result back
// takes a turn of the event loop.
constexpr milliseconds handBackAllowance { 100 };

milliseconds waitFor(Deadline deadline)
{
    return std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(0)) + handBackAllowance;
}

}
