#pragma once

#include "StreamError.h"
#include "HttpExchange.h"
#include "TranslationProvider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <variant>

// A server speaking the OpenAI chat-completions protocol with streamed
// answers (server-sent events). A plain value: the stream it returns keeps
// its own copy, so the provider may be dropped while the answer streams.
//
// Whatever the server sends reaches the user only as one printable line of
// at most errorBodyLimit characters, with the API key masked in every form
// the server may echo it.
class OpenAICompatibleProvider : public TranslationProvider
{
public:
    static constexpr std::chrono::milliseconds requestTimeout { std::chrono::seconds(60) };
    static constexpr qsizetype errorBodyLimit = 300;
    // An answer longer than this (in UTF-16 code units) ends with an error.
    static constexpr qsizetype maximumAnswerLength = 1024 * 1024;

    OpenAICompatibleProvider(QString endpoint, QString modelName, QString key);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

    // May carry blanks and trailing slashes; they are removed per request.
    // A query is kept; a fragment makes it unusable.
    QString baseURL;
    // Sent unchanged, even when empty.
    QString model;
    // The bearer token, trimmed of blanks and line breaks when sent; empty
    // means no authorization.
    QString apiKey;
    // Limits each wait for more of the answer (or of the model's
    // reasoning); keep-alives do not count. Tests shorten it.
    std::chrono::milliseconds timeout = requestTimeout;
    // Benchmarks raise it.
    qsizetype answerLimit = maximumAnswerLength;

private:
    struct Request
    {
        HttpExchange::Request http;
        // The key as sent, to be masked wherever a server echoes it.
        QByteArray key;
    };

    std::variant<Request, StreamError> makeRequest(const QString &text, Tone tone, Direction direction, double creativity) const;

    static QCoro::Task<> run(
        OpenAICompatibleProvider provider, QString text, Tone tone, Direction direction, double creativity, StreamWriter writer);
};
