/*
 * Groups the lines of an event stream into events. Each data line is decoded on its own at once.
 * One that is not JSON starts a pending buffer that later data lines of the same event join with
 * line feeds. A blank line, or finish at the end of the body, decodes that buffer. Once a failure
 * is set, every later call returns an ignored event.
 */
#include "ChatStreamReader.h"

#include <utility>

namespace {

using Kind = ChatStreamEvent::Kind;

constexpr QByteArrayView dataField = "data:";

bool standsAlone(const ChatStreamEvent &event)
{
    return event.kind() == Kind::done || event.kind() == Kind::content || event.kind() == Kind::error;
}

}

ChatStreamEvent ChatStreamReader::addLine(QByteArrayView line)
{
    if (m_failure != Failure::none) {
        return ChatStreamEvent::nothing();
    }
    if (line.startsWith(dataField)) {
        m_lastLine = LineKind::data;
    } else {
        // A nonempty strict prefix such as "dat" is remembered, so finish can tell a body cut
        // inside the field name from any other line.
        m_lastLine = !line.isEmpty() && dataField.startsWith(line) ? LineKind::dataFieldStart : LineKind::other;
    }
    if (line.isEmpty()) {
        return takePending();
    }
    if (m_lastLine != LineKind::data) {
        return ChatStreamEvent::nothing();
    }
    const QByteArrayView data = line.sliced(dataField.size());
    ChatStreamEvent event = ChatStreamEvent::fromData(data);
    if (!m_hasPending) {
        if (event.kind() == Kind::malformed) {
            m_pending = data.toByteArray();
            m_hasPending = true;
        }
        return event;
    }
    if (standsAlone(event)) {
        // What was kept was no part of this: a broken line of a server that
        // puts each event on one line.
        m_pending.clear();
        m_hasPending = false;
        return event;
    }
    // The joined size counts the line feed. For example, 1,048,000 kept bytes plus 600 new ones
    // gives 1,048,601, which is past 1,048,576, so the event is dropped and reading stops.
    if (m_pending.size() + 1 + data.size() > maximumEventSize) {
        m_failure = Failure::eventTooLong;
        m_pending.clear();
        m_hasPending = false;
        return ChatStreamEvent::nothing();
    }
    m_pending += '\n';
    m_pending += data;
    return ChatStreamEvent::nothing();
}

ChatStreamEvent ChatStreamReader::finish(bool insideLine)
{
    if (m_failure != Failure::none) {
        return ChatStreamEvent::nothing();
    }
    // The cut line is part of what is pending, unless it was an event by
    // itself.
    const bool cutInData = insideLine && m_lastLine == LineKind::data && m_hasPending;
    ChatStreamEvent event = takePending();
    // A cut field name counts as cut off, and so does cut data whose joined buffer still is not
    // JSON. A cut line that decoded by itself does not.
    if ((insideLine && m_lastLine == LineKind::dataFieldStart) || (cutInData && event.kind() == Kind::malformed)) {
        m_failure = Failure::cutOff;
    }
    return event;
}

ChatStreamEvent ChatStreamReader::takePending()
{
    if (!m_hasPending) {
        return ChatStreamEvent::nothing();
    }
    const QByteArray data = std::exchange(m_pending, {});
    m_hasPending = false;
    return ChatStreamEvent::fromData(data);
}
