#pragma once

#include "TranslationError.h"
#include "TranslationProvider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <variant>

// A server speaking the OpenAI chat-completions protocol with streamed
// answers (server-sent events). A plain value: the stream it returns keeps
// its own copy, so the provider may be dropped while the answer streams.
class OpenAICompatibleProvider : public TranslationProvider
{
public:
    static constexpr std::chrono::milliseconds requestTimeout { std::chrono::seconds(60) };
    static constexpr qsizetype errorBodyLimit = 300;

    OpenAICompatibleProvider(QString endpoint, QString modelName, QString key);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

    // May carry blanks and trailing slashes; they are removed per request.
    QString baseURL;
    // Sent unchanged, even when empty.
    QString model;
    // The bearer token, used unchanged; empty means no authorization.
    QString apiKey;
    // Limits each wait for more data. Tests shorten it.
    std::chrono::milliseconds timeout = requestTimeout;

private:
    struct Request
    {
        QNetworkRequest request;
        QByteArray body;
    };

    std::variant<Request, TranslationError> makeRequest(const QString &text, Tone tone, Direction direction, double creativity) const;

    static QCoro::Task<> run(
        OpenAICompatibleProvider provider, QString text, Tone tone, Direction direction, double creativity, StreamWriter writer);
};
