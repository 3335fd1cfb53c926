#pragma once

#include <QCoreApplication>

#include <coroutine>

// Suspends a coroutine until the events already queued on the main thread
// have run: lets a newly started task begin after its caller returns, and
// lets consumers keep up with a producer.
struct NextEventLoopTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};
