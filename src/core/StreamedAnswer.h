#pragma once

#include "ReasoningFilter.h"
#include "TranslationStream.h"

#include <QObject>
#include <QString>

// The growing answer of a provider whose elements are the whole answer so
// far, handed to the consumer so that a stream costs time linear in the
// length of the answer.
//
// An element shares the answer's text, so the next piece appended copies
// it whole. The answer is therefore handed over only when the consumer has
// taken the element before, and, once the copies made add up to more than
// a fixed allowance, only while they stay within a multiple of the answer's
// length; what is held back goes with the next element or at the end.
// Ordinary answers see every piece as its own element.
//
// A reasoning model's thinking at the start of the content is never shown
// (see ReasoningFilter): until the answer proper begins, nothing is handed
// over, and an answer that is all thinking ends with reasoningOnlyError().
class StreamedAnswer
{
public:
    // Characters copied before the multiple applies: far more than an
    // ordinary answer needs, still only milliseconds of copying.
    static constexpr qsizetype copyAllowance = 4 * 1024 * 1024;
    static constexpr qsizetype copyFactor = 16;

    StreamedAnswer(StreamWriter writer, qsizetype limit);
    StreamedAnswer(const StreamedAnswer &) = delete;
    StreamedAnswer &operator=(const StreamedAnswer &) = delete;

    // Appends a piece of the content; false, and nothing appended, when the
    // answer shown would grow beyond the limit. An empty piece hands the
    // answer over again.
    bool append(const QString &piece);

    // Hands over what the consumer has not seen yet: before the stream ends.
    void flush();
    // Hands over the rest, then ends the stream, with `error` or without.
    void finish();
    void fail(const StreamError &error);

    static StreamError reasoningOnlyError();
    // For an append() that returned false.
    StreamError tooLongError() const;

    qsizetype size() const { return m_answer.size(); }
    qsizetype limit() const { return m_limit; }

private:
    void publish(bool always);

    StreamWriter m_writer;
    qsizetype m_limit;
    ReasoningFilter m_reasoning;
    QString m_answer;
    qsizetype m_copied = 0;
    bool m_heldBack = false;
    QObject m_context;
};
