#pragma once

#include <QObject>

class TranslationStream;

// The handle of one of a TranslatorModel's asynchronous tasks (a run or its
// slow-start timer). The task checks isCancelled() whenever it resumes;
// cancelling also stops listening to the stream the task is reading, so
// the producer stops at once and the task is resumed to end.
class TranslatorModelTask : public QObject
{
    Q_OBJECT

public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

    // The stream that cancel() stops; nullptr when the task reads none.
    void setStream(TranslationStream *stream) { m_stream = stream; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
    TranslationStream *m_stream = nullptr;
};
