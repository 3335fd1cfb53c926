#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The body of a chat-completions request.
struct ChatRequest
{
    struct Message
    {
        QString role;
        QString content;
    };

    QString model;
    QList<Message> messages;
    double temperature = 0;
    bool stream = true;

    // Compact JSON with the members in declaration order.
    QByteArray toJson() const;
};
