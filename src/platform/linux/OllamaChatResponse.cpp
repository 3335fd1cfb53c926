/*
 * Runs one streamed chat request against the local model service and turns its newline-separated
 * JSON answer into growing snapshots of the text, then finished or failed. The constructor waits
 * for the service's availability check, send() posts the chat, read() and exchangeFinished()
 * collect bytes through takeBytes(), and drain() feeds whole lines to handleLine(), handing out at
 * most one snapshot per event-loop turn. A single-shot silence timer, restarted by progress(),
 * fails the answer when nothing useful arrives in time, and stop() ends everything from any path.
 */
#include "OllamaChatResponse.h"

#include "OllamaChatLine.h"
#include "OllamaService.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::json;
using Kind = OnDeviceModelError::Kind;

// How much of an error answer's body is kept, and shown.
constexpr qsizetype errorBodyLimit = 64 * 1024;
constexpr qsizetype errorTextLimit = 300;

// The service's message for an HTTP error: the "error" member of its JSON
// body, else the start of the body. Read like a chat line, whose parser
// bounds the nesting a body can ask for.
QString httpErrorMessage(int status, const QByteArray &body)
{
    const OllamaChatLine line = OllamaChatLine::parse(body);
    if (line.readable && line.error && !line.error->isEmpty()) {
        return *line.error;
    }
    const QString text = QString::fromUtf8(body).trimmed().left(errorTextLimit);
    // For example status 404 with the body "model not found" gives "The on-device model service
    // answered with HTTP 404. model not found"; only the first 300 characters of the trimmed body
    // are used.
    const QString prefix = u"The on-device model service answered with HTTP %1."_s.arg(status);
    return text.isEmpty() ? prefix : prefix + u' ' + text;
}

OnDeviceModelError generationError(const QString &description)
{
    return { Kind::generation, description };
}

// "120 seconds"; tests shorten the bound to fractions of one.
QString duration(std::chrono::milliseconds bound)
{
    const double seconds = std::chrono::duration<double>(bound).count();
    // 120000 ms gives "120 seconds" and 500 ms "0.5 seconds"; only exactly one second is singular.
    return seconds == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(seconds);
}

}

OllamaChatResponse::OllamaChatResponse(
    std::shared_ptr<OllamaService> service, const QString &instructions, const QString &prompt, const OnDeviceGenerationOptions &options)
    : m_service(std::move(service)), m_instructions(instructions), m_prompt(prompt), m_options(options)
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(m_service->limits().silence);
    connect(&m_silence, &QTimer::timeout, this, &OllamaChatResponse::silenceEnded);
    // The check names the model; one may be running already (every
    // availability question starts one), so it is joined, not repeated.
    m_service->afterCheck(this, [this] { send(); });
}

OllamaChatResponse::~OllamaChatResponse()
{
    stop();
}

void OllamaChatResponse::cancel()
{
    stop();
}

void OllamaChatResponse::send()
{
    if (m_state != State::waitingForCheck) {
        return;
    }
    if (m_service->availability() != OnDeviceAvailability::available) {
        fail({ Kind::unavailable, {}, m_service->availability() });
        return;
    }
    Json system = Json::object();
    system["role"] = "system";
    system["content"] = m_instructions.toStdString();
    Json user = Json::object();
    user["role"] = "user";
    user["content"] = m_prompt.toStdString();
    Json options = Json::object();
    options["temperature"] = m_options.temperature;
    if (m_options.maximumResponseTokens > 0) {
        options["num_predict"] = m_options.maximumResponseTokens;
    }
    Json body = Json::object();
    body["model"] = m_service->model().toStdString();
    body["messages"] = Json::array({ system, user });
    body["stream"] = true;
    body["options"] = options;

    m_state = State::streaming;
    // Invalid UTF-8 in the instructions or prompt is replaced rather than making dump() throw.
    m_exchange = new OllamaHttpExchange(
        m_service->url(u"/api/chat"_s), QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)), this);
    connect(m_exchange, &OllamaHttpExchange::received, this, &OllamaChatResponse::read);
    connect(m_exchange, &OllamaHttpExchange::finished, this, &OllamaChatResponse::exchangeFinished);
    m_silence.start();
}

// Restarts the silence bound after something that counts as movement: the response head, bytes of
// an error body, or a line with content or thinking. Ignored once the body has ended, when the
// timer is stopped for good.
void OllamaChatResponse::progress()
{
    if (m_state != State::streaming || m_bodyEnded) {
        return;
    }
    m_receivedSinceProgress = false;
    m_silence.start();
}

void OllamaChatResponse::silenceEnded()
{
    // Bytes came in since the last progress but none counted, such as empty lines or lines with
    // neither content nor thinking, so the service is alive but stuck; otherwise nothing at all
    // arrived.
    if (m_receivedSinceProgress) {
        fail(generationError(u"The on-device model service sent nothing new for %1."_s.arg(duration(m_silence.intervalAsDuration()))));
        return;
    }
    fail(generationError(u"The on-device model service stopped answering before the answer was complete."_s));
}

void OllamaChatResponse::read()
{
    if (m_status == 0 && m_exchange->status() != 0) {
        // The head: the service took the chat.
        progress();
    }
    takeBytes();
    if (!m_drainScheduled) {
        drain();
    }
}

void OllamaChatResponse::takeBytes()
{
    m_status = m_exchange->status();
    const QByteArray bytes = m_exchange->takeBody();
    if (!bytes.isEmpty()) {
        m_receivedSinceProgress = true;
    }
    if (m_status != 200) {
        // Keeps at most errorBodyLimit bytes in all: with 65,000 bytes kept, only the next 536 are
        // taken, and once full, none.
        m_errorBody += bytes.left(std::max<qsizetype>(0, errorBodyLimit - m_errorBody.size()));
        // The body is the service's message: all of it is new.
        if (!bytes.isEmpty()) {
            progress();
        }
        return;
    }
    m_lines.append(bytes);
}

void OllamaChatResponse::drain()
{
    m_drainScheduled = false;
    if (m_state != State::streaming) {
        return;
    }
    while (const std::optional<QByteArrayView> line = m_lines.nextLine()) {
        switch (handleLine(*line)) {
        case LineResult::readOn:
            continue;
        case LineResult::ended:
            return;
        case LineResult::snapshot:
            // One snapshot per event-loop turn: the consumer takes each
            // before the next, so a burst never piles up copies of the answer.
            if (m_bodyEnded || m_lines.hasCompleteLine()) {
                m_drainScheduled = true;
                QMetaObject::invokeMethod(this, &OllamaChatResponse::drain, Qt::QueuedConnection);
            }
            return;
        }
    }
    if (m_lines.isOverLimit()) {
        fail(generationError(u"The on-device model service sent a line longer than 1 MiB."_s));
        return;
    }
    if (m_bodyEnded) {
        conclude();
    }
}

OllamaChatResponse::LineResult OllamaChatResponse::handleLine(QByteArrayView line)
{
    line = line.trimmed();
    if (line.isEmpty()) {
        return LineResult::readOn;
    }
    const OllamaChatLine parsed = OllamaChatLine::parse(line);
    if (!parsed.readable) {
        fail(generationError(u"The on-device model service sent a line that is not valid JSON."_s));
        return LineResult::ended;
    }
    if (parsed.error) {
        fail(generationError(parsed.error->isEmpty() ? u"The on-device model service reported an error."_s : *parsed.error));
        return LineResult::ended;
    }
    if (!parsed.content.isEmpty() || parsed.thinking) {
        progress();
    }
    bool extended = false;
    if (!parsed.content.isEmpty()) {
        m_text += parsed.content;
        // A snapshot handler may cancel or delete this response; the guard and state check stop
        // the loop from touching it afterwards.
        const QPointer<OllamaChatResponse> alive(this);
        Q_EMIT snapshot(m_text);
        if (!alive || m_state != State::streaming) {
            return LineResult::ended;
        }
        extended = true;
    }
    if (parsed.done) {
        stop();
        Q_EMIT finished();
        return LineResult::ended;
    }
    return extended ? LineResult::snapshot : LineResult::readOn;
}

void OllamaChatResponse::exchangeFinished()
{
    // Takes the last bytes before marking the body ended, so drain() sees every line and then
    // concludes.
    takeBytes();
    m_bodyEnded = true;
    m_endFailure = m_exchange->failure();
    m_silence.stop();
    if (!m_drainScheduled) {
        drain();
    }
}

void OllamaChatResponse::conclude()
{
    switch (m_endFailure) {
    case OllamaHttpExchange::Failure::notConnected:
        // The service went away since the check: say so the way a check would.
        m_service->check();
        fail({ Kind::unavailable, {}, OllamaService::unreachableAvailability() });
        return;
    case OllamaHttpExchange::Failure::malformed:
        fail(generationError(u"The on-device model service’s answer is not valid HTTP."_s));
        return;
    case OllamaHttpExchange::Failure::cutOff:
        fail(generationError(u"The on-device model service closed the connection before the answer was complete."_s));
        return;
    case OllamaHttpExchange::Failure::none:
        break;
    }
    if (m_status != 200) {
        // A model deleted since the check, say: the next check will know.
        m_service->check();
        fail(generationError(httpErrorMessage(m_status, m_errorBody)));
        return;
    }
    // A last line may lack its line feed.
    if (handleLine(m_lines.rest()) == LineResult::ended) {
        return;
    }
    fail(generationError(u"The on-device model service ended the answer before it was complete."_s));
}

void OllamaChatResponse::fail(const OnDeviceModelError &error)
{
    stop();
    Q_EMIT failed(error);
}

// Can run more than once, from cancel(), the destructor or fail(); a later call finds no exchange
// and only stops the timer again. The exchange is deleted later rather than now because stop() can
// run inside a slot called from its received or finished signal.
void OllamaChatResponse::stop()
{
    m_state = State::ended;
    m_silence.stop();
    disconnect(m_service.get(), nullptr, this, nullptr);
    if (OllamaHttpExchange *exchange = m_exchange) {
        m_exchange = nullptr;
        exchange->abort();
        exchange->deleteLater();
    }
}
