/*
 * Drives a TranslatorModel's runs: translate() resets the visible state, takes a provider from the
 * owner and starts the run coroutine, which reads the provider's stream and mirrors each element
 * into output. Each run gets its own TranslatorModelTask; a newer run, cancel() or clear() cancels
 * the old task, which also cancels the stream it reads, so the coroutine wakes, sees the cancelled
 * task and returns without touching the model. Setters compare before assigning, and setOutput and
 * setErrorMessage compare hasResult before and after the change.
 */
#include "TranslatorModel.h"

#include "NextEventLoopTurn.h"
#include "PromptBuilder.h"
#include "StreamError.h"
#include "Text.h"
#include "TimerSource.h"
#include "TranslationProvider.h"
#include "TranslationStream.h"
#include "TranslatorModelOwner.h"
#include "TranslatorModelTask.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScopeGuard>

#include <utility>

namespace {

// One run. Holds the model weakly and, once its task is cancelled, never
// touches it again. The provider lives exactly as long as the run.
QCoro::Task<> run(QPointer<TranslatorModel> model, std::shared_ptr<TranslatorModelTask> task, std::unique_ptr<TranslationProvider> provider,
    QString text, Tone tone, Direction direction, double creativity, TimerSource *timers, std::chrono::milliseconds slowStartDelay)
{
    // Waiting a turn lets translate() return before the provider's translate() is called; a run
    // replaced within the same turn ends here without starting any work.
    co_await NextEventLoopTurn();
    if (task->isCancelled()) {
        co_return;
    }

    // The slow-start timer: independent of the stream, gone when the body ends.
    const std::unique_ptr<QObject> slowStart = timers->singleShot(slowStartDelay, [model, task] {
        // Slow start turns on only if no text has arrived by the delay; with the 1500 ms default,
        // a first element at 1200 ms leaves it false.
        if (!task->isCancelled() && model && model->output().isEmpty()) {
            model->setSlowStart(true);
        }
    });

    // Mirror every element; cancelling the task ends the stream.
    TranslationStream stream = provider->translate(text, tone, direction, creativity);
    // Registered so that cancelling the task cancels this stream and the pending next() resumes
    // with nullopt.
    task->setStream(&stream);
    // Cleared on every exit, because the task is shared with the model and would otherwise point
    // at a stream that no longer exists.
    const auto detach = qScopeGuard([&task] { task->setStream(nullptr); });
    QString last;
    for (;;) {
        std::optional<QString> element = co_await stream.next();
        if (!element) {
            break;
        }
        // The model may be gone while the stream still runs; reading goes on so the stream ends on
        // its own.
        if (model) {
            model->setOutput(*element);
        }
        last = std::move(*element);
    }

    // A normal end: the cleaned answer, or an empty one as a failure.
    std::optional<StreamError> error = stream.error();
    if (!error) {
        // A stream that ended normally after its task was cancelled still must not touch the
        // model.
        if (!model || task->isCancelled()) {
            co_return;
        }
        // Only the last element is cleaned, since each element is the whole answer so far.
        const QString result = PromptBuilder::clean(last);
        if (!result.isEmpty()) {
            model->setOutput(result);
            model->setTranslating(false);
            co_return;
        }
        // An answer that cleans down to nothing takes the failure path below with the
        // emptyResponse message.
        error = StreamError(TranslationError::emptyResponse());
    }

    // A failure. A cancellation is never shown; one the run did not ask
    // for (the provider's own) still ends the run, or it would spin forever.
    if (!model || task->isCancelled()) {
        co_return;
    }
    model->setTranslating(false);
    if (!error->isCancellation()) {
        model->setErrorMessage(error->description());
    }
}

}

TranslatorModel::TranslatorModel(TranslatorModelOwner &app, Tone tone, Direction direction, QObject *parent)
    : QObject(parent), m_app(app), m_tone(tone), m_direction(direction), m_timers(&TimerSource::system())
{
}

void TranslatorModel::setInput(const QString &input)
{
    if (input == m_input) {
        return;
    }
    m_input = input;
    Q_EMIT inputChanged();
}

void TranslatorModel::setOutput(const QString &output)
{
    if (output == m_output) {
        return;
    }
    const bool hadResult = hasResult();
    m_output = output;
    Q_EMIT outputChanged();
    notifyHasResult(hadResult);
}

void TranslatorModel::assignTone(Tone tone)
{
    if (tone == m_tone) {
        return;
    }
    m_tone = tone;
    Q_EMIT toneChanged();
}

void TranslatorModel::setDirection(Direction direction)
{
    if (direction == m_direction) {
        return;
    }
    m_direction = direction;
    Q_EMIT directionChanged();
}

void TranslatorModel::setTranslating(bool isTranslating)
{
    if (isTranslating == m_isTranslating) {
        return;
    }
    m_isTranslating = isTranslating;
    Q_EMIT isTranslatingChanged();
}

void TranslatorModel::setErrorMessage(const std::optional<QString> &errorMessage)
{
    if (errorMessage == m_errorMessage) {
        return;
    }
    const bool hadResult = hasResult();
    m_errorMessage = errorMessage;
    Q_EMIT errorMessageChanged();
    notifyHasResult(hadResult);
}

void TranslatorModel::setSlowStart(bool isSlowStart)
{
    if (isSlowStart == m_isSlowStart) {
        return;
    }
    m_isSlowStart = isSlowStart;
    Q_EMIT isSlowStartChanged();
}

void TranslatorModel::notifyHasResult(bool before)
{
    if (hasResult() != before) {
        Q_EMIT hasResultChanged();
    }
}

double TranslatorModel::creativity(Tone tone, bool regenerate)
{
    // For example, roast regenerated gives 0.9 + 0.3 = 1.2, while a first normal run gives 0.5.
    const double base = tone == Tone::roast ? 0.9 : 0.5;
    const double bonus = regenerate ? 0.3 : 0.0;
    return base + bonus;
}

void TranslatorModel::translate(bool regenerate)
{
    // Trimmed before the check, so whitespace-only input counts as empty.
    const QString text = Text::trimmed(m_input);
    // The previous run is cancelled even for empty input, so it cannot refill the output cleared
    // below.
    if (m_task) {
        m_task->cancel();
    }
    if (text.isEmpty()) {
        setOutput(QString());
        setErrorMessage(std::nullopt);
        setTranslating(false);
        return;
    }
    setErrorMessage(std::nullopt);
    setOutput(QString());
    setTranslating(true);
    setSlowStart(false);

    std::unique_ptr<TranslationProvider> provider = m_app.makeProvider();
    // Copied now, so a tone or direction change during the run only affects a later run.
    const Tone tone = m_tone;
    const Direction direction = m_direction;
    // A fresh task per run; the old one stays cancelled, so its coroutine stops whenever it next
    // resumes.
    m_task = std::make_shared<TranslatorModelTask>();
    // Not awaited: translate() returns while the run waits for the next event-loop turn.
    run(QPointer<TranslatorModel>(this), m_task, std::move(provider), text, tone, direction, creativity(tone, regenerate), m_timers,
        m_slowStartDelay);
}

void TranslatorModel::cancel()
{
    if (m_task) {
        m_task->cancel();
    }
    // Set here because a cancelled run returns without resetting it.
    setTranslating(false);
}

void TranslatorModel::clear()
{
    cancel();
    setInput(QString());
    setOutput(QString());
    setErrorMessage(std::nullopt);
}

void TranslatorModel::setTone(Tone tone)
{
    if (tone == m_tone) {
        return;
    }
    assignTone(tone);
    // With blank input only the tone changes; nothing is translated.
    if (!Text::isBlank(m_input)) {
        translate(false);
    }
}

void TranslatorModel::swapDirection()
{
    setDirection(Directions::flipped(m_direction));
    // Only a shown answer is swapped in; with an error or empty output the input stays and the old
    // state is cleared.
    if (hasResult()) {
        setInput(m_output);
        setOutput(QString());
        translate(false);
    } else {
        setOutput(QString());
        setErrorMessage(std::nullopt);
    }
}
