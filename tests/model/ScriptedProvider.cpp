/*
 * Test provider whose translate records its arguments in a shared journal and starts a coroutine
 * that plays a script's steps into a fresh stream. Each step waits its delay on one single-shot
 * precise timer. Cancelling the stream's channel sets a flag, counts in the journal and fires the
 * timer at once, so a waiting step wakes and the loop stops before writing anything more.
 */
#include "ScriptedProvider.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <coroutine>

namespace {

// Resumes when the timer fires.
struct TimeoutAwaiter
{
    QTimer &timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QObject::connect(
            &timer, &QTimer::timeout, &timer, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept { }
};

QCoro::Task<> play(StreamWriter writer, Script script, std::shared_ptr<ProviderJournal> journal)
{
    ++journal->runningProducers;
    bool cancelled = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Firing the timer with zero delay ends a pending wait now rather than after the step's full
    // delay.
    QObject::connect(writer.channel(), &StreamChannel::cancelled, &timer, [&] {
        cancelled = true;
        ++journal->cancelledProducers;
        timer.start(0);
    });
    // A step with zero delay does not suspend, so steps 0, 0 are both written in the same turn of
    // the event loop.
    for (const ScriptStep &step : std::as_const(script)) {
        if (step.delay > 0) {
            timer.start(step.delay);
            co_await TimeoutAwaiter { timer };
        }
        if (cancelled) {
            break;
        }
        if (step.element) {
            writer.yield(*step.element);
        } else if (step.error) {
            writer.fail(*step.error);
        } else {
            writer.finish();
        }
    }
    --journal->runningProducers;
}

}

ScriptedProvider::ScriptedProvider(Script script, std::shared_ptr<ProviderJournal> journal)
    : m_script(std::move(script)), m_journal(std::move(journal))
{
}

TranslationStream ScriptedProvider::translate(const QString &text, Tone tone, Direction direction, double creativity) const
{
    m_journal->calls.append({ text, tone, direction, creativity });
    auto [stream, writer] = makeTranslationStream();
    play(writer, m_script, m_journal);
    return std::move(stream);
}

std::unique_ptr<TranslationProvider> ScriptedOwner::makeProvider()
{
    ++makeProviderCalls;
    // Scripts go out first to last; once none is left, the provider plays an empty script and its
    // stream receives nothing.
    return std::make_unique<ScriptedProvider>(scripts.isEmpty() ? Script {} : scripts.takeFirst(), journal);
}
