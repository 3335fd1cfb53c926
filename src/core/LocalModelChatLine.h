#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// What one line of the local model service's streamed chat answer says: a
// piece of the answer (message.content), whether the model is thinking
// (message.thinking, which is never shown), whether it is the last line
// (done), or an error.
struct LocalModelChatLine
{
    // A line nesting deeper than this is unreadable: the service's lines
    // are flat, and a hostile one must not cost more than its bytes.
    static constexpr int maximumDepth = 128;

    // False when the line is not one JSON object.
    bool readable = false;
    QString content;
    // message.thinking is a non-empty string.
    bool thinking = false;
    bool done = false;
    // The "error" member: its text, or the member itself as JSON.
    std::optional<QString> error;

    static LocalModelChatLine parse(QByteArrayView line);
};
