#include "LocalModelProvider.h"

#include "BoundedJson.h"
#include "HttpExchange.h"
#include "LocalModelChatLine.h"
#include "OpenAICompatibleProvider.h"
#include "PromptBuilder.h"
#include "StreamedAnswer.h"
#include "Text.h"

#include <QObject>

using namespace Qt::StringLiterals;

namespace {

// How much of an error answer's body is read, and how much of any text
// the service sends is shown.
constexpr qsizetype errorBodyLimit = 64 * 1024;
constexpr qsizetype errorTextLimit = 300;

QString otherUnavailabilityMessage()
{
    return u"The on-device model isn’t available right now."_s;
}

StreamError unavailable(LocalModelAvailability availability)
{
    return TranslationError::localModelUnavailable(LocalModelProvider::message(availability).value_or(otherUnavailabilityMessage()));
}

// The service's text, as the user may see it.
StreamError generationError(const QString &description)
{
    return StreamError::platform(Text::printableExcerpt(description, errorTextLimit));
}

// The service's message for an HTTP error: the "error" member of its JSON
// body, else the start of the body.
QString httpErrorMessage(int status, const QByteArray &body)
{
    const LocalModelChatLine line = LocalModelChatLine::parse(body);
    if (line.readable && line.error && !line.error->isEmpty()) {
        return *line.error;
    }
    const QString text = QString::fromUtf8(body).trimmed().left(errorTextLimit);
    const QString prefix = u"The on-device model service answered with HTTP %1."_s.arg(status);
    return text.isEmpty() ? prefix : prefix + u' ' + text;
}

// Why the exchange stopped, in the service's terms.
StreamError exchangeError(const HttpExchange &chat, LocalModelService &service)
{
    switch (chat.failure()) {
    case HttpExchange::Failure::cancelled:
        return StreamError::cancelled();
    case HttpExchange::Failure::notConnected:
        // The service went away since the check: say so the way a check
        // would, and let the next reader know.
        service.check();
        return unavailable(LocalModelService::unreachableAvailability());
    case HttpExchange::Failure::malformed:
    case HttpExchange::Failure::headTooLarge:
    case HttpExchange::Failure::protocolSwitch:
        return generationError(u"The on-device model service’s answer is not valid HTTP."_s);
    case HttpExchange::Failure::cutOff:
    case HttpExchange::Failure::network:
        return generationError(u"The on-device model service closed the connection before the answer was complete."_s);
    case HttpExchange::Failure::nothingNew:
        return generationError(u"The on-device model service sent nothing new for %1."_s.arg(HttpExchange::seconds(chat.timeout())));
    case HttpExchange::Failure::timedOut:
        return generationError(u"The on-device model service stopped answering before the answer was complete."_s);
    case HttpExchange::Failure::lineTooLong:
        return generationError(u"The on-device model service sent a line longer than 1 MiB."_s);
    case HttpExchange::Failure::tooManyRedirects:
    case HttpExchange::Failure::none:
        break;
    }
    return generationError(u"The on-device model service ended the answer before it was complete."_s);
}

QByteArray chatBody(const LocalModelService &service, const QString &instructions, const QString &prompt, double temperature)
{
    using Json = nlohmann::json;
    Json options = Json::object();
    options["temperature"] = temperature;
    options["num_predict"] = LocalModelProvider::maxResponseTokens;
    Json body = Json::object();
    body["model"] = service.model().toStdString();
    body["messages"] = Json::array({ Json { { "role", "system" }, { "content", instructions.toStdString() } },
        Json { { "role", "user" }, { "content", prompt.toStdString() } } });
    body["stream"] = true;
    // Only a model that can think is told not to; services that predate
    // thinking never list the capability, so never see the member.
    if (service.modelCanThink()) {
        body["think"] = false;
    }
    body["options"] = options;
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}

LocalModelProvider::LocalModelProvider(std::shared_ptr<LocalModelService> service) : m_service(std::move(service))
{
}

std::optional<QString> LocalModelProvider::message(LocalModelAvailability availability)
{
    switch (availability) {
    case LocalModelAvailability::available:
        return std::nullopt;
    case LocalModelAvailability::notInstalled:
        return u"No on-device model is installed. Install Ollama, or switch to a custom endpoint in Settings › AI Provider."_s;
    case LocalModelAvailability::notRunning:
        return u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s;
    case LocalModelAvailability::noModel:
        return u"No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again."_s;
    case LocalModelAvailability::otherReason:
        break;
    }
    return otherUnavailabilityMessage();
}

std::optional<QString> LocalModelProvider::availabilityMessage(LocalModelService *service)
{
    return message(service ? service->availability() : LocalModelAvailability::notInstalled);
}

void LocalModelProvider::prewarm(LocalModelService *service)
{
    if (availabilityMessage(service)) {
        return;
    }
    service->prewarm();
}

TranslationStream LocalModelProvider::translate(const QString &text, Tone tone, Direction direction, double creativity) const
{
    auto [stream, writer] = makeTranslationStream();
    const LocalModelAvailability availability = m_service ? m_service->availability() : LocalModelAvailability::notInstalled;
    if (availability != LocalModelAvailability::available) {
        writer.fail(unavailable(availability));
        return std::move(stream);
    }
    // Nothing carries over from one translation to the next: the service
    // keeps no state between requests.
    const QString prompt = PromptBuilder::userMessage(Text::leftCharacters(text, maxInputCharacters));
    run(m_service, PromptBuilder::systemPrompt(direction, tone), prompt, creativity, std::move(writer));
    return std::move(stream);
}

QCoro::Task<> LocalModelProvider::run(
    std::shared_ptr<LocalModelService> service, QString instructions, QString prompt, double temperature, StreamWriter writer)
{
    // 1. The check names the model; the one just started is joined.
    co_await service->checked();
    if (writer.isCancelled()) {
        co_return;
    }
    if (service->lastAvailability() != LocalModelAvailability::available) {
        writer.fail(unavailable(service->lastAvailability()));
        co_return;
    }

    // 2. Send the chat; the silence bound limits each wait for more.
    HttpExchange::Request request;
    request.url = service->url(u"/api/chat"_s);
    request.headers = { { "Content-Type", "application/json" }, { "Connection", "close" } };
    request.body = chatBody(*service, instructions, prompt, temperature);
    request.followRedirects = false;
    request.direct = true;
    HttpExchange chat(request, service->limits().silence);
    QObject cancellation;
    QObject::connect(writer.channel(), &StreamChannel::cancelled, &cancellation, [&chat] { chat.cancel(); });
    if (!co_await chat.waitForResponseHead()) {
        writer.fail(exchangeError(chat, *service));
        co_return;
    }

    // 3. An error status: the service's message, read from the start of
    // the body. A model deleted since the check, say: the next check knows.
    if (chat.statusCode() != 200) {
        QByteArray body;
        while (const auto bytes = co_await chat.nextBytes()) {
            // The body is the message: all of it is new.
            chat.progress();
            body += *bytes;
            if (body.size() >= errorBodyLimit) {
                body.truncate(errorBodyLimit);
                break;
            }
        }
        if (chat.failure() != HttpExchange::Failure::none) {
            writer.fail(exchangeError(chat, *service));
            co_return;
        }
        service->check();
        writer.fail(generationError(httpErrorMessage(chat.statusCode(), body)));
        co_return;
    }

    // 4. The lines: content extends the answer; only content and thinking
    // keep the request alive, so keep-alives cannot hold the user beyond
    // the silence bound. Lines that arrived together are read without
    // waiting for the consumer: the answer holds back what it has not
    // taken and hands it over in one element, as for chat completions.
    StreamedAnswer answer(writer, OpenAICompatibleProvider::maximumAnswerLength);
    while (const auto line = co_await chat.nextLine()) {
        const QByteArrayView text = QByteArrayView(*line).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        const LocalModelChatLine parsed = LocalModelChatLine::parse(text);
        if (!parsed.readable) {
            answer.fail(generationError(u"The on-device model service sent a line that is not valid JSON."_s));
            co_return;
        }
        if (parsed.error) {
            answer.fail(generationError(parsed.error->isEmpty() ? u"The on-device model service reported an error."_s : *parsed.error));
            co_return;
        }
        if (!parsed.content.isEmpty() || parsed.thinking) {
            chat.progress();
        }
        if (!parsed.content.isEmpty() && !answer.append(parsed.content)) {
            answer.fail(answer.tooLongError());
            co_return;
        }
        if (parsed.done) {
            answer.finish();
            co_return;
        }
    }
    answer.fail(exchangeError(chat, *service));
}
