#pragma once

#include "ChatStreamEvent.h"

#include <QByteArray>
#include <QByteArrayView>

// Turns the lines of a streamed chat-completions body into events.
//
// A "data:" line that is an event by itself is decoded at once, so an
// answer shows as soon as its line arrives. One that is not JSON is kept:
// the event stream format lets an event's data span several "data:" lines,
// joined by line feeds, so it is decoded together with the event's further
// data lines when the blank line ends the event.
class ChatStreamReader
{
public:
    enum class Failure {
        none,
        // An event's data grew beyond maximumEventSize.
        eventTooLong,
        // The body ended inside an event's data line.
        cutOff,
    };

    static constexpr qsizetype maximumEventSize = 1024 * 1024;

    // The event the line completes; Kind::ignored when it completes none.
    ChatStreamEvent addLine(QByteArrayView line);

    // At the end of the body; `insideLine` when the last line had no
    // terminator. The event still pending, if any.
    ChatStreamEvent finish(bool insideLine);

    Failure failure() const { return m_failure; }

private:
    enum class LineKind {
        other,
        data,
        // A strict prefix of the field name: only possible in a line cut off.
        dataFieldStart,
    };

    ChatStreamEvent takePending();

    QByteArray m_pending;
    bool m_hasPending = false;
    LineKind m_lastLine = LineKind::other;
    Failure m_failure = Failure::none;
};
