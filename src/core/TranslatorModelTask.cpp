/*
 * Cancels a task once, stopping its stream before announcing cancelled().
 */
#include "TranslatorModelTask.h"

#include "TranslationStream.h"

void TranslatorModelTask::cancel()
{
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    if (m_stream) {
        m_stream->cancel();
    }
    Q_EMIT cancelled();
}
