/*
 * Translates through an on-device model. Availability is turned into user-facing messages and
 * model errors into stream errors. Each request becomes a self-deleting OnDeviceRun that forwards
 * response snapshots to the stream writer. translate() fails the stream at once when the model is
 * missing or makes no session; otherwise the run owns the session and writer until the response
 * finishes or fails, or the reader cancels.
 */
#include "AppleIntelligenceProvider.h"

#include "OnDeviceModel.h"
#include "PromptBuilder.h"
#include "Text.h"

#include <QObject>

#include <memory>

namespace {

constexpr auto modelUseCase = OnDeviceModel::UseCase::general;
constexpr auto modelGuardrails = OnDeviceModel::Guardrails::permissiveContentTransformations;
// The model's own error texts may come from a local service: shown as one
// printable line, like every server's text.
constexpr qsizetype errorTextLimit = 300;

// The message for a reason that has no more specific text, and for a missing session or response.
QString otherUnavailabilityMessage()
{
    return QStringLiteral("The on-device model isn’t available right now.");
}

std::optional<QString> unavailabilityMessage(OnDeviceModel::Availability availability)
{
    // otherReason, and any value outside the listed cases, falls through to the generic message
    // below.
    switch (availability) {
    case OnDeviceModel::Availability::available:
        return std::nullopt;
    case OnDeviceModel::Availability::deviceNotEligible:
        return QStringLiteral("No on-device model is installed. Install Ollama, or switch to a custom endpoint in Settings › AI Provider.");
    case OnDeviceModel::Availability::appleIntelligenceNotEnabled:
        return QStringLiteral("The on-device model service isn’t running. Start Ollama, or choose another provider.");
    case OnDeviceModel::Availability::modelNotReady:
        return QStringLiteral("No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again.");
    case OnDeviceModel::Availability::otherReason:
        break;
    }
    return otherUnavailabilityMessage();
}

StreamError streamError(const OnDeviceModelError &error)
{
    switch (error.kind) {
    case OnDeviceModelError::Kind::guardrailViolation:
    case OnDeviceModelError::Kind::refusal:
        // A guardrail violation and a refusal both reach the user as a blocked translation.
        return TranslationError::blocked();
    case OnDeviceModelError::Kind::cancelled:
        return StreamError::cancelled();
    case OnDeviceModelError::Kind::unavailable:
        // value_or covers an error whose availability reads as available, which maps to no
        // message.
        return TranslationError::localModelUnavailable(unavailabilityMessage(error.unavailability).value_or(otherUnavailabilityMessage()));
    case OnDeviceModelError::Kind::generation:
    case OnDeviceModelError::Kind::other:
        break;
    }
    // Generation errors, other errors and any unlisted kind show the model's own description as
    // one printable line of at most 300 characters.
    return StreamError::platform(Text::printableExcerpt(error.description, errorTextLimit));
}

// One translation: owns its session and response, forwards snapshots to the
// stream, and deletes itself when the answer ends or nobody listens anymore.
class OnDeviceRun : public QObject
{
public:
    OnDeviceRun(StreamWriter writer, std::unique_ptr<OnDeviceSession> session) : m_writer(std::move(writer)), m_session(std::move(session))
    {
    }

    void start(const QString &prompt, const OnDeviceGenerationOptions &options)
    {
        // A null response fails the stream with the generic message, and the run deletes itself
        // with nothing connected.
        m_response = m_session->streamResponse(prompt, options);
        if (!m_response) {
            m_writer.fail(TranslationError::localModelUnavailable(otherUnavailabilityMessage()));
            stop();
            return;
        }
        connect(m_response.get(), &OnDeviceResponse::snapshot, this, [this](const QString &text) { m_writer.yield(text); });
        connect(m_response.get(), &OnDeviceResponse::finished, this, [this] {
            m_writer.finish();
            stop();
        });
        connect(m_response.get(), &OnDeviceResponse::failed, this, [this](const OnDeviceModelError &error) {
            m_writer.fail(streamError(error));
            stop();
        });
        // A cancel from the reader cancels the response before the run stops.
        connect(m_writer.channel(), &StreamChannel::cancelled, this, [this] {
            m_response->cancel();
            stop();
        });
    }

private:
    void stop()
    {
        // Disconnecting first keeps any later signal from reaching a run already waiting for
        // deletion. deleteLater lets the slot that called stop() return before the object, its
        // session and its response are destroyed.
        if (m_response)
            m_response->disconnect(this);
        m_writer.channel()->disconnect(this);
        deleteLater();
    }

    StreamWriter m_writer;
    std::unique_ptr<OnDeviceSession> m_session;
    std::unique_ptr<OnDeviceResponse> m_response;
};

}

AppleIntelligenceProvider::AppleIntelligenceProvider(OnDeviceModel *model) : m_model(model)
{
}

std::optional<QString> AppleIntelligenceProvider::availabilityMessage(const OnDeviceModel *model)
{
    // A null model reads as deviceNotEligible, so it always yields a message.
    return unavailabilityMessage(model ? model->availability() : OnDeviceModel::Availability::deviceNotEligible);
}

void AppleIntelligenceProvider::prewarm(OnDeviceModel *model)
{
    // Past this check the model is non-null, since a null model always yields a message.
    if (availabilityMessage(model))
        return;
    // The session goes away at once; the loading it started carries on.
    if (auto session = model->makeSession(modelUseCase, modelGuardrails, PromptBuilder::toHuman(Tone::normal)))
        session->prewarm();
}

TranslationStream AppleIntelligenceProvider::translate(const QString &text, Tone tone, Direction direction, double creativity) const
{
    // The stream is returned on every path, and each failure is written into it before the return.
    auto [stream, writer] = makeTranslationStream();
    if (const auto message = availabilityMessage(m_model)) {
        writer.fail(TranslationError::localModelUnavailable(*message));
        return std::move(stream);
    }
    // A fresh session for every translation: nothing carries over.
    auto session = m_model->makeSession(modelUseCase, modelGuardrails, PromptBuilder::systemPrompt(direction, tone));
    if (!session) {
        writer.fail(TranslationError::localModelUnavailable(otherUnavailabilityMessage()));
        return std::move(stream);
    }
    // Input is cut to maxInputCharacters (6000) user-perceived characters before it goes into the
    // user message.
    const QString prompt = PromptBuilder::userMessage(Text::leftCharacters(text, maxInputCharacters));
    // Left without a parent: the run ends itself through deleteLater in stop().
    auto *run = new OnDeviceRun(std::move(writer), std::move(session));
    run->start(prompt, OnDeviceGenerationOptions { creativity, maxResponseTokens });
    return std::move(stream);
}
