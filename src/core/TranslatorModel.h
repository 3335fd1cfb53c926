#pragma once

#include "Tone.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class TimerSource;
class TranslatorModelOwner;
class TranslatorModelTask;

// The observable state of one translation surface: the text, the chosen tone
// and direction, and the answer as it streams in. Runs at most one
// translation at a time; a newer run or cancel() stops the current one, and
// a stopped run never touches the model again. Main thread only.
//
// Every setter notifies only when the value changes.
class TranslatorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString output READ output WRITE setOutput NOTIFY outputChanged)
    Q_PROPERTY(Vocabulary::Tone tone READ tone WRITE assignTone NOTIFY toneChanged)
    Q_PROPERTY(Vocabulary::Direction direction READ direction WRITE setDirection NOTIFY directionChanged)
    Q_PROPERTY(bool isTranslating READ isTranslating WRITE setTranslating NOTIFY isTranslatingChanged)
    // The empty text when there is no error; hasError tells the two apart.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isSlowStart READ isSlowStart WRITE setSlowStart NOTIFY isSlowStartChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY hasResultChanged)

public:
    // How long a run may go without text before isSlowStart turns true.
    static constexpr std::chrono::milliseconds defaultSlowStartDelay { 1500 };

    TranslatorModel(TranslatorModelOwner &app, Tone tone, Direction direction, QObject *parent = nullptr);

    QString input() const { return m_input; }
    QString output() const { return m_output; }
    Tone tone() const { return m_tone; }
    Direction direction() const { return m_direction; }
    bool isTranslating() const { return m_isTranslating; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    bool isSlowStart() const { return m_isSlowStart; }
    // True while partial text streams in, not only after a run has finished.
    bool hasResult() const { return !m_output.isEmpty() && !m_errorMessage; }

    // Plain assignments: none of them starts, stops or repeats a translation.
    void setInput(const QString &input);
    void setOutput(const QString &output);
    void assignTone(Tone tone);
    void setDirection(Direction direction);
    void setTranslating(bool isTranslating);
    void setErrorMessage(const std::optional<QString> &errorMessage);
    void setSlowStart(bool isSlowStart);

    // Starts a run on the current input, tone and direction, replacing any
    // run under way. Returns at once. A regeneration asks for a different
    // wording (more creativity).
    Q_INVOKABLE void translate(bool regenerate = false);
    Q_INVOKABLE void cancel();
    // Cancels, then empties the input, the output and the error.
    void clear();
    // Changes the tone and, when that changed anything and there is text,
    // translates again.
    Q_INVOKABLE void setTone(Vocabulary::Tone tone);
    // Flips the direction; a result becomes the new input and is translated back.
    Q_INVOKABLE void swapDirection();

    static double creativity(Tone tone, bool regenerate);

    std::chrono::milliseconds slowStartDelay() const { return m_slowStartDelay; }
    // From the next run on; tests set a shorter one.
    void setSlowStartDelay(std::chrono::milliseconds delay) { m_slowStartDelay = delay; }
    // The slow-start timer's, from the next run on; tests pass timers they
    // move on by hand. Not owned; it outlives the model's runs.
    void setTimers(TimerSource &timers) { m_timers = &timers; }

Q_SIGNALS:
    void inputChanged();
    void outputChanged();
    void toneChanged();
    void directionChanged();
    void isTranslatingChanged();
    void errorMessageChanged();
    void isSlowStartChanged();
    void hasResultChanged();

private:
    void notifyHasResult(bool before);

    TranslatorModelOwner &m_app;
    QString m_input;
    QString m_output;
    Tone m_tone;
    Direction m_direction;
    bool m_isTranslating = false;
    std::optional<QString> m_errorMessage;
    bool m_isSlowStart = false;
    std::chrono::milliseconds m_slowStartDelay = defaultSlowStartDelay;
    TimerSource *m_timers;
    // The current (or last) run; replaced by each run, never cleared.
    std::shared_ptr<TranslatorModelTask> m_task;
};
