#include "OpenAICompatibleProvider.h"

#include "ApiKey.h"
#include "ChatRequest.h"
#include "ChatStreamReader.h"
#include "PromptBuilder.h"
#include "StreamedAnswer.h"
#include "Text.h"

#include <QObject>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString pathSuffix = QStringLiteral("/chat/completions");

// Every character of a key may come back as a six-character escape.
constexpr qsizetype longestEchoPerKeyCharacter = 6;

// The text a server sent, as the user may see it.
QString shownText(const QString &text, const QByteArray &key)
{
    return Text::printableExcerpt(ApiKey::masked(text, key), OpenAICompatibleProvider::errorBodyLimit);
}

StreamError shown(const StreamError &error, const QByteArray &key)
{
    if (error.kind() != StreamError::Kind::platform) {
        return error;
    }
    return StreamError::platform(shownText(error.description(), key));
}

StreamError cutOff()
{
    return StreamError::platform(QStringLiteral("The connection closed before the answer was complete."));
}

// Why the exchange stopped, in this provider's words; nullopt when it did not fail.
std::optional<StreamError> exchangeError(const HttpExchange &reply)
{
    switch (reply.failure()) {
    case HttpExchange::Failure::none:
        break;
    case HttpExchange::Failure::cancelled:
        return StreamError::cancelled();
    case HttpExchange::Failure::timedOut:
        return StreamError::platform(QStringLiteral("The request timed out."));
    case HttpExchange::Failure::nothingNew:
        return StreamError::platform(QStringLiteral("The AI endpoint sent nothing new for %1.").arg(HttpExchange::seconds(reply.timeout())));
    case HttpExchange::Failure::notConnected:
    case HttpExchange::Failure::network:
        return StreamError::platform(reply.networkError());
    case HttpExchange::Failure::tooManyRedirects:
        return StreamError::platform(
            QStringLiteral("The AI endpoint kept redirecting the request: more than %1 redirects (the last HTTP %2).")
                .arg(HttpExchange::maximumRedirects)
                .arg(reply.statusCode()));
    case HttpExchange::Failure::lineTooLong:
        return StreamError::platform(QStringLiteral("The AI endpoint sent a line longer than 1 MiB; the answer was stopped."));
    case HttpExchange::Failure::malformed:
        return StreamError::platform(QStringLiteral("The AI endpoint’s answer is not valid HTTP."));
    case HttpExchange::Failure::headTooLarge:
        return StreamError::platform(QStringLiteral("The AI endpoint’s answer has headers larger than 64 KiB."));
    case HttpExchange::Failure::protocolSwitch:
        return StreamError::platform(QStringLiteral("The AI endpoint asked to switch protocols instead of answering."));
    case HttpExchange::Failure::cutOff:
        return reply.hasHead() ? cutOff() : StreamError::platform(QStringLiteral("The AI endpoint closed the connection without answering."));
    }
    return std::nullopt;
}

enum class Step {
    more,
    ended,
};

// Applies one event to the answer; `ended` once the stream has ended.
Step apply(const ChatStreamEvent &event, StreamedAnswer &answer, const QByteArray &key)
{
    switch (event.kind()) {
    case ChatStreamEvent::Kind::ignored:
    case ChatStreamEvent::Kind::malformed:
        return Step::more;
    case ChatStreamEvent::Kind::done:
        answer.finish();
        return Step::ended;
    case ChatStreamEvent::Kind::error:
        answer.fail(StreamError::platform(shownText(event.text(), key)));
        return Step::ended;
    case ChatStreamEvent::Kind::content:
        if (answer.append(event.text())) {
            return Step::more;
        }
        answer.fail(answer.tooLongError());
        return Step::ended;
    }
    return Step::more;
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

std::variant<OpenAICompatibleProvider::Request, StreamError> OpenAICompatibleProvider::makeRequest(
    const QString &text, Tone tone, Direction direction, double creativity) const
{
    QString address = Text::trimmed(baseURL);
    while (address.endsWith(u'/')) {
        address.chop(1);
    }
    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || url.hasFragment()) {
        return StreamError(TranslationError::badEndpoint());
    }
    // The path grows; a query (some hosted services need one) stays.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    url.setPath(path + pathSuffix, QUrl::StrictMode);
    if (!url.isValid()) {
        return StreamError(TranslationError::badEndpoint());
    }

    QByteArray key;
    if (!apiKey.isEmpty()) {
        const std::optional<QByteArray> value = ApiKey::headerValue(apiKey);
        if (!value) {
            return StreamError::platform(QStringLiteral("The API key contains a line break, a control character or a non-ASCII "
                                                        "character, which can’t be sent. Check Settings › AI Provider."));
        }
        key = *value;
    }

    HttpExchange::Request request;
    request.url = url;
    request.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    if (!key.isEmpty()) {
        request.headers.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key });
    }
    const ChatRequest body {
        .model = model,
        .messages = { { QStringLiteral("system"), PromptBuilder::systemPrompt(direction, tone) },
            { QStringLiteral("user"), PromptBuilder::userMessage(text) } },
        .temperature = creativity,
        .stream = true,
    };
    request.body = body.toJson();
    return Request { request, key };
}

QCoro::Task<> OpenAICompatibleProvider::run(
    OpenAICompatibleProvider provider, QString text, Tone tone, Direction direction, double creativity, StreamWriter writer)
{
    // 1. Build the request; nothing is sent unless it is sound.
    auto built = provider.makeRequest(text, tone, direction, creativity);
    if (const auto *error = std::get_if<StreamError>(&built)) {
        writer.fail(*error);
        co_return;
    }
    if (writer.isCancelled()) {
        co_return;
    }
    const Request &request = std::get<Request>(built);
    const QByteArray &key = request.key;

    // 2. Send it and wait for the final response head.
    HttpExchange reply(request.http, provider.timeout);
    QObject cancellation;
    QObject::connect(writer.channel(), &StreamChannel::cancelled, &cancellation, [&reply] { reply.cancel(); });
    if (!co_await reply.waitForResponseHead()) {
        writer.fail(shown(exchangeError(reply).value_or(cutOff()), key));
        co_return;
    }

    // 3. An error status: the start of the body, lines run together. Read
    // only as far as the excerpt needs, with room for a key echoed across
    // its end to be recognised and masked.
    const int status = reply.statusCode();
    if (status < 200 || status > 299) {
        const qsizetype wanted = errorBodyLimit + longestEchoPerKeyCharacter * key.size();
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString excerpt;
        while (auto bytes = co_await reply.nextBytes()) {
            // The body is the message: all of it is new.
            reply.progress();
            QString piece = decoder.decode(*bytes);
            piece.remove(u'\r');
            piece.remove(u'\n');
            excerpt += piece;
            // Combining marks can make many code units one character: the
            // second test keeps such a body from being read whole.
            if ((excerpt.size() > wanted && Text::characterCount(excerpt) > wanted) || excerpt.size() > 8 * wanted) {
                break;
            }
        }
        if (const auto error = exchangeError(reply)) {
            writer.fail(shown(*error, key));
            co_return;
        }
        writer.fail(TranslationError::http(status, shownText(excerpt, key)));
        co_return;
    }

    // 4. The events: every piece of content extends the answer, and the
    // whole answer so far is what the stream yields (without the model's
    // thinking). Only content and reasoning keep the request alive, so
    // keep-alives cannot hold the user beyond the timeout.
    ChatStreamReader reader;
    StreamedAnswer answer(writer, provider.answerLimit);
    while (auto line = co_await reply.nextLine()) {
        const ChatStreamEvent event = reader.addLine(*line);
        if (event.isProgress()) {
            reply.progress();
        }
        if (apply(event, answer, key) == Step::ended) {
            co_return;
        }
        if (reader.failure() != ChatStreamReader::Failure::none) {
            break;
        }
    }
    if (const auto error = exchangeError(reply)) {
        answer.fail(shown(*error, key));
        co_return;
    }
    if (reader.failure() == ChatStreamReader::Failure::eventTooLong) {
        answer.fail(StreamError::platform(QStringLiteral("The AI endpoint sent an event longer than 1 MiB; the answer was stopped.")));
        co_return;
    }

    // 5. The body ended without the end marker: a normal end, unless the
    // body is known to be cut short, inside a line or by a connection
    // that closed (or was reset) where only the end marker could show
    // that the answer was complete.
    if (apply(reader.finish(reply.lastLineUnterminated()), answer, key) == Step::ended) {
        co_return;
    }
    if (reader.failure() == ChatStreamReader::Failure::cutOff || reply.bodyEndedWithConnection()) {
        answer.fail(cutOff());
        co_return;
    }
    answer.finish();
}
