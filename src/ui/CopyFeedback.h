#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class TimerSource;

// The "Copied" confirmation of a copy button. Every trigger shows it and
// starts a timer of its own that hides it again after `duration`; a later
// trigger does not cancel an earlier timer, so the first one to run out
// hides it. Tests pass in their own timers and a shorter duration.
class CopyFeedback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // In milliseconds.
    Q_PROPERTY(int duration READ durationMs WRITE setDurationMs NOTIFY durationChanged)

public:
    static constexpr std::chrono::milliseconds defaultDuration { 1200 };

    explicit CopyFeedback(QObject *parent = nullptr);

    bool copied() const { return m_copied; }
    int durationMs() const { return int(m_duration.count()); }
    void setDurationMs(int duration);
    void setTimers(TimerSource &timers) { m_timers = &timers; }

    Q_INVOKABLE void trigger();

Q_SIGNALS:
    void copiedChanged();
    void durationChanged();

private:
    void setCopied(bool copied);

    bool m_copied = false;
    std::chrono::milliseconds m_duration = defaultDuration;
    TimerSource *m_timers;
};
