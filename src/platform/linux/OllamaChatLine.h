#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// What one line of a streamed chat answer says: a piece of the answer
// (message.content), whether the model is thinking, whether it is the last
// line (done), or an error. There is a line per piece, so it is read in one
// pass that checks the JSON syntax but builds nothing except the members it
// picks.
struct OllamaChatLine
{
    // False when the line is not one JSON object.
    bool readable = false;
    QString content;
    // message.thinking is a non-empty string: a reasoning model's thinking,
    // which is not shown.
    bool thinking = false;
    bool done = false;
    // The "error" member: its text, or the member itself as JSON.
    std::optional<QString> error;

    static OllamaChatLine parse(QByteArrayView line);
};
