#include "StreamedAnswer.h"

#include <utility>

StreamedAnswer::StreamedAnswer(StreamWriter writer, qsizetype limit) : m_writer(std::move(writer)), m_limit(limit)
{
    QObject::connect(m_writer.channel(), &StreamChannel::elementTaken, &m_context, [this] { publish(false); });
}

bool StreamedAnswer::append(const QString &piece)
{
    if (piece.size() > m_limit - m_answer.size()) {
        return false;
    }
    m_answer += piece;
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
    flush();
    m_writer.finish();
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
        if (m_copied + size > copyAllowance && m_copied + size > copyFactor * size) {
            return;
        }
    }
    m_writer.yield(m_answer);
    m_copied += m_answer.size();
    m_heldBack = false;
}
