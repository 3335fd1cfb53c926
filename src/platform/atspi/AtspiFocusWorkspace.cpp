/*
 * Tracks the application whose window the accessibility bus reports active, keeping the last
 * read's result and copy keys so the synchronous activeApplication() answers at once while a
 * bounded read runs in the background. Every read goes through AtspiFocus::activeApplication with
 * this process's id, and refresh() lets only one background read run at a time through
 * m_refreshing. waitUntilActive() repeats reads with pauses until the expected application shows
 * up or time runs out. Activations arrive as signals only after watchActivations(), and activate()
 * only logs.
 */
#include "AtspiFocusWorkspace.h"

#include "AtspiFocus.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

using namespace std::chrono;

Q_LOGGING_CATEGORY(lcFocus, "tralvento.focus")

namespace {

// Bounds a single read, so a hanging bus call holds up a refresh or one poll round by at most 400
// ms.
constexpr milliseconds readLimit { 400 };
constexpr milliseconds pollInterval { 40 };

}

AtspiFocusWorkspace::AtspiFocusWorkspace(QObject *parent) : QObject(parent)
{
    // Starts a first read early, so the first activeApplication() call may already find a stored
    // result.
    refresh();
}

std::optional<RunningApplication> AtspiFocusWorkspace::activeApplication() const
{
    // The answer is what an earlier read stored; this refresh only serves later calls, and is
    // skipped while one still runs.
    refresh();
    return m_lastActive;
}

void AtspiFocusWorkspace::watchActivations()
{
    AtspiFocus::watchActivations(this, [this](AtspiFocus::Activation activation) {
        if (activation.active) {
            Q_EMIT windowActivated(activation.processId);
        } else {
            Q_EMIT windowDeactivated(activation.processId);
        }
    });
}

void AtspiFocusWorkspace::activate(const RunningApplication &application)
{
    Q_UNUSED(application)
    qCDebug(lcFocus, "A Wayland client cannot activate another application's window");
}

QCoro::Task<std::optional<RunningApplication>> AtspiFocusWorkspace::read(milliseconds timeout) const
{
    QPointer<const AtspiFocusWorkspace> self(this);
    QCoro::Task<std::optional<AtspiFocus::Focus>> reading = AtspiFocus::activeApplication(QCoreApplication::applicationPid(), timeout);
    const std::optional<AtspiFocus::Focus> focus = co_await std::move(reading);
    std::optional<RunningApplication> active;
    // A focus without a process id counts as no active application.
    if (focus && focus->processId) {
        active = RunningApplication { *focus->processId, 0, focus->applicationName };
    }
    // A failed read (no focus) keeps the stored values, while a focus without a process id clears
    // m_lastActive.
    if (self && focus) {
        m_lastActive = active;
        m_lastCopyKeys = focus->copyKeys;
    }
    co_return active;
}

void AtspiFocusWorkspace::refresh() const
{
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    QPointer<const AtspiFocusWorkspace> self(this);
    // The continuation only clears the flag, since read() stores the result itself; `self` covers
    // the object being destroyed before the read ends.
    QCoro::connect(read(readLimit), this, [self](const std::optional<RunningApplication> &) {
        if (self) {
            self->m_refreshing = false;
        }
    });
}

QCoro::Task<bool> AtspiFocusWorkspace::waitUntilActive(std::optional<RunningApplication> application, milliseconds timeout)
{
    const auto deadline = steady_clock::now() + timeout;
    QPointer<AtspiFocusWorkspace> self(this);
    for (;;) {
        const milliseconds left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) {
            break;
        }
        // With a 1000 ms timeout and 700 ms gone, this read gets 300 ms; early on it gets
        // readLimit.
        QCoro::Task<std::optional<RunningApplication>> reading = read(std::min(left, readLimit));
        const std::optional<RunningApplication> active = co_await std::move(reading);
        if (!self) {
            co_return false;
        }
        // With no application given, any active application ends the wait.
        if (active && (!application || *active == *application)) {
            co_return true;
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(pollInterval);
        co_await timer;
    }
    qCInfo(lcFocus, "The focus did not come back to the application within %lld ms", static_cast<long long>(timeout.count()));
    co_return false;
}
