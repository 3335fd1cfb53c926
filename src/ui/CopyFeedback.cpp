#include "CopyFeedback.h"

#include <QTimer>

CopyFeedback::CopyFeedback(QObject *parent) : QObject(parent)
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
    QTimer::singleShot(m_duration, Qt::PreciseTimer, this, [this] { setCopied(false); });
}

void CopyFeedback::setCopied(bool copied)
{
    if (m_copied == copied) {
        return;
    }
    m_copied = copied;
    Q_EMIT copiedChanged();
}
