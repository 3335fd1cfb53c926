#pragma once

#include <QByteArray>
#include <QString>

// What one line of a streamed chat-completions answer means.
class ChatStreamEvent
{
public:
    enum class Kind {
        // Not an event we use: other fields, comments, blank lines, JSON that
        // does not decode, events without content.
        ignored,
        // The end marker.
        done,
        // A piece of the answer (may be empty).
        content,
        // The server reported a failure inside the stream.
        error,
    };

    static ChatStreamEvent fromLine(const QByteArray &line);

    Kind kind() const { return m_kind; }
    // The piece of the answer, or the server's error message.
    const QString &text() const { return m_text; }

private:
    ChatStreamEvent(Kind kind, QString text = {});

    Kind m_kind;
    QString m_text;
};
