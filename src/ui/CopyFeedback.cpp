#include "CopyFeedback.h"

#include <QTimer>

CopyFeedback::CopyFeedback(QObject *parent) : QObject(parent)
{
}

void CopyFeedback::trigger()
{
    setCopied(true);
    QTimer::singleShot(duration, Qt::PreciseTimer, this, [this] { setCopied(false); });
}

void CopyFeedback::setCopied(bool copied)
{
    if (m_copied == copied) {
        return;
    }
    m_copied = copied;
    Q_EMIT copiedChanged();
}
