#pragma once

#include <QByteArrayView>
#include <QString>

// What one event of a streamed chat-completions answer means.
class ChatStreamEvent
{
public:
    enum class Kind {
        // Not an event we use: other fields, comments, blank lines, JSON that
        // is not a chunk, chunks without content (perhaps with reasoning).
        ignored,
        // Data that is not JSON at all (perhaps only part of an event).
        malformed,
        // The end marker.
        done,
        // A piece of the answer (may be empty).
        content,
        // The server reported a failure inside the stream.
        error,
    };

    // The data of an event: what follows "data:", or several such lines
    // joined by line feeds.
    static ChatStreamEvent fromData(QByteArrayView data);

    // An ignored event.
    static ChatStreamEvent nothing() { return ChatStreamEvent(Kind::ignored); }

    Kind kind() const { return m_kind; }
    // The piece of the answer, or the server's error message as it sent it
    // (not yet fit for showing).
    const QString &text() const { return m_text; }
    // Whether the answer moved on: a piece of it, or of the model's
    // reasoning (which is not shown), that is not empty. Comments, empty
    // pieces and chunks with neither only keep a connection busy.
    bool isProgress() const { return m_progress; }

private:
    explicit ChatStreamEvent(Kind kind, QString text = {}, bool progress = false);

    Kind m_kind;
    QString m_text;
    bool m_progress;
};
