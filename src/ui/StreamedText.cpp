#include "StreamedText.h"

StreamedText::StreamedText(QObject *parent) : QObject(parent)
{
    m_nextFrame.setSingleShot(true);
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &StreamedText::handOn);
}

void StreamedText::setSource(const QString &source)
{
    if (source == m_source) {
        return;
    }
    m_source = source;
    Q_EMIT sourceChanged();
    if (m_nextFrame.isActive()) {
        return;
    }
    const auto sinceHandOn = std::chrono::milliseconds(m_sinceHandOn.isValid() ? m_sinceHandOn.elapsed() : frameInterval.count());
    if (!m_streaming || sinceHandOn >= frameInterval) {
        handOn();
    } else {
        m_nextFrame.start(frameInterval - sinceHandOn);
    }
}

void StreamedText::setStreaming(bool streaming)
{
    if (streaming == m_streaming) {
        return;
    }
    m_streaming = streaming;
    Q_EMIT streamingChanged();
    if (!streaming && m_nextFrame.isActive()) {
        m_nextFrame.stop();
        handOn();
    }
}

void StreamedText::handOn()
{
    m_sinceHandOn.start();
    if (m_source == m_text) {
        return;
    }
    const QString before = m_text;
    m_text = m_source;
    // A line end split between two pieces would make two line breaks of one.
    const bool grew = m_text.size() > before.size() && !before.isEmpty() && QStringView(m_text).startsWith(before)
        && !(before.endsWith(u'\r') && m_text.at(before.size()) == u'\n');
    if (grew) {
        Q_EMIT appended(m_text.sliced(before.size()));
    } else {
        Q_EMIT replaced();
    }
    Q_EMIT textChanged();
}
