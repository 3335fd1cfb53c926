#include "OpenAICompatibleProvider.h"

#include "ChatRequest.h"
#include "ChatStreamEvent.h"
#include "NextEventLoopTurn.h"
#include "PromptBuilder.h"
#include "StreamingReply.h"
#include "Text.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <memory>

namespace {

const QString pathSuffix = QStringLiteral("/chat/completions");

// One manager for the process, living on the main thread with the
// application object.
QNetworkAccessManager &sharedNetworkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

// Servers sometimes quote the credentials they were sent; the key must not
// reach an error text. Keys this short are no secret (local servers take
// any text), and hiding them would garble ordinary words.
constexpr qsizetype shortestHiddenKey = 8;

QString withoutKey(const QString &text, const QString &apiKey)
{
    if (apiKey.size() < shortestHiddenKey || !text.contains(apiKey)) {
        return text;
    }
    return QString(text).replace(apiKey, QStringLiteral("[API key]"));
}

StreamError withoutKey(const StreamError &error, const QString &apiKey)
{
    if (error.kind() != StreamError::Kind::platform) {
        return error;
    }
    return StreamError::platform(withoutKey(error.description(), apiKey));
}

}

OpenAICompatibleProvider::OpenAICompatibleProvider(QString endpoint, QString modelName, QString key)
    : baseURL(std::move(endpoint)), model(std::move(modelName)), apiKey(std::move(key))
{
}

TranslationStream OpenAICompatibleProvider::translate(const QString &text, Tone tone, Direction direction, double creativity) const
{
    auto [stream, writer] = makeTranslationStream();
    // Runs until its first wait; the task then lives on its own.
    run(*this, text, tone, direction, creativity, std::move(writer));
    return std::move(stream);
}

std::variant<OpenAICompatibleProvider::Request, TranslationError> OpenAICompatibleProvider::makeRequest(
    const QString &text, Tone tone, Direction direction, double creativity) const
{
    QString address = Text::trimmed(baseURL);
    while (address.endsWith(u'/')) {
        address.chop(1);
    }
    address += pathSuffix;

    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        return TranslationError::badEndpoint();
    }
    if (url.scheme().isEmpty() || !url.scheme().startsWith(QStringLiteral("http"))) {
        return TranslationError::badEndpoint();
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (!apiKey.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8());
    }

    const ChatRequest body {
        .model = model,
        .messages = { { QStringLiteral("system"), PromptBuilder::systemPrompt(direction, tone) },
            { QStringLiteral("user"), PromptBuilder::userMessage(text) } },
        .temperature = creativity,
        .stream = true,
    };
    return Request { request, body.toJson() };
}

QCoro::Task<> OpenAICompatibleProvider::run(
    OpenAICompatibleProvider provider, QString text, Tone tone, Direction direction, double creativity, StreamWriter writer)
{
    // 1. Build the request.
    auto built = provider.makeRequest(text, tone, direction, creativity);
    if (const auto *error = std::get_if<TranslationError>(&built)) {
        writer.fail(*error);
        co_return;
    }
    if (writer.isCancelled()) {
        co_return;
    }
    const Request &request = std::get<Request>(built);

    // 2. Send it and wait for the response head.
    StreamingReply reply(sharedNetworkAccessManager().post(request.request, request.body), provider.timeout, writer.channel());
    if (!co_await reply.waitForResponseHead()) {
        writer.fail(withoutKey(*reply.error(), provider.apiKey));
        co_return;
    }

    // 3. An error status: the start of the body, lines run together.
    const int status = reply.statusCode();
    if (status < 200 || status > 299) {
        QString excerpt;
        while (auto line = co_await reply.nextLine()) {
            excerpt += QString::fromUtf8(*line);
            if (excerpt.size() > errorBodyLimit && Text::characterCount(excerpt) > errorBodyLimit) {
                break;
            }
        }
        if (const auto error = reply.error()) {
            writer.fail(withoutKey(*error, provider.apiKey));
            co_return;
        }
        excerpt = withoutKey(excerpt, provider.apiKey);
        writer.fail(TranslationError::http(status, Text::leftCharacters(excerpt, errorBodyLimit)));
        co_return;
    }

    // 4. The events: every piece of content extends the answer, and the
    // whole answer so far is yielded.
    QString answer;
    while (auto line = co_await reply.nextLine()) {
        const ChatStreamEvent event = ChatStreamEvent::fromLine(*line);
        switch (event.kind()) {
        case ChatStreamEvent::Kind::ignored:
            continue;
        case ChatStreamEvent::Kind::done:
            writer.finish();
            co_return;
        case ChatStreamEvent::Kind::error:
            writer.fail(StreamError::platform(withoutKey(event.text(), provider.apiKey)));
            co_return;
        case ChatStreamEvent::Kind::content:
            answer += event.text();
            writer.yield(answer);
            // Every element is a copy of the whole answer: let the consumer
            // take it before the next, or a burst read at once piles them up.
            co_await NextEventLoopTurn();
            continue;
        }
    }

    // 5. The body ended without the end marker: a normal end, unless
    // reading failed.
    if (const auto error = reply.error()) {
        writer.fail(withoutKey(*error, provider.apiKey));
        co_return;
    }
    writer.finish();
}
