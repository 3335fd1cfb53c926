#include "CopyFeedback.h"

#include "TimerSource.h"

#include <QPointer>

#include <memory>

CopyFeedback::CopyFeedback(QObject *parent) : QObject(parent), m_timers(&TimerSource::system())
{
}

void CopyFeedback::setDurationMs(int duration)
{
    if (durationMs() == duration) {
        return;
    }
    m_duration = std::chrono::milliseconds(duration);
    Q_EMIT durationChanged();
}

void CopyFeedback::trigger()
{
    setCopied(true);
    // The timer is a child, so it ends with this object, and goes once it
    // has run out.
    auto self = std::make_shared<QPointer<QObject>>();
    std::unique_ptr<QObject> timer = m_timers->singleShot(m_duration, [this, self] {
        setCopied(false);
        if (*self) {
            (*self)->deleteLater();
        }
    });
    timer->setParent(this);
    *self = timer.release();
}

void CopyFeedback::setCopied(bool copied)
{
    if (m_copied == copied) {
        return;
    }
    m_copied = copied;
    Q_EMIT copiedChanged();
}
