/*
 * Runs each piece through the reasoning filter, appends what it shows to the whole answer and lets
 * publish() decide when the writer gets it. A held-back change goes out on the consumer's next
 * elementTaken, on flush() or in finish().
 */
#include "StreamedAnswer.h"

#include <utility>

StreamedAnswer::StreamedAnswer(StreamWriter writer, qsizetype limit) : m_writer(std::move(writer)), m_limit(limit)
{
    QObject::connect(m_writer.channel(), &StreamChannel::elementTaken, &m_context, [this] { publish(false); });
}

bool StreamedAnswer::append(const QString &piece)
{
    const QString shown = m_reasoning.take(piece);
    if (shown.size() > m_limit - m_answer.size()) {
        return false;
    }
    // While the filter still holds text back, shown is empty and nothing is handed over again.
    if (m_reasoning.holdsBack()) {
        return true;
    }
    m_answer += shown;
    m_heldBack = true;
    publish(false);
    return true;
}

void StreamedAnswer::flush()
{
    publish(true);
}

void StreamedAnswer::finish()
{
    if (m_reasoning.onlyReasoned()) {
        m_writer.fail(reasoningOnlyError());
        return;
    }
    // Text that only looked like the start of a tag is the answer.
    const QString rest = m_reasoning.finish();
    if (rest.size() > m_limit - m_answer.size()) {
        fail(tooLongError());
        return;
    }
    if (!rest.isEmpty()) {
        m_answer += rest;
        m_heldBack = true;
    }
    flush();
    m_writer.finish();
}

StreamError StreamedAnswer::reasoningOnlyError()
{
    return StreamError::platform(
        QStringLiteral("The model used its whole answer for reasoning. Try again, or choose a model that answers directly."));
}

void StreamedAnswer::fail(const StreamError &error)
{
    flush();
    m_writer.fail(error);
}

void StreamedAnswer::publish(bool always)
{
    if (!m_heldBack) {
        return;
    }
    if (!always) {
        if (m_writer.hasUntakenElements()) {
            return;
        }
        const qsizetype size = m_answer.size();
        // Worked case: copying has passed the 4,194,304 allowance and the answer is 1,000,000
        // characters. The answer then goes out only while copies stay within 16,000,000, so total
        // copying stays proportional to the answer's length.
        if (m_copied + size > copyAllowance && m_copied + size > copyFactor * size) {
            return;
        }
    }
    m_writer.yield(m_answer);
    m_copied += m_answer.size();
    m_heldBack = false;
}

StreamError StreamedAnswer::tooLongError() const
{
    return StreamError::platform(QStringLiteral("The model’s answer is longer than %1 characters; it was stopped there.").arg(m_limit));
}
