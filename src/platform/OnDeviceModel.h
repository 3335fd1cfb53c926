#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Whether the on-device model can be used, and if not, why.
enum class OnDeviceAvailability {
    available,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    // Unavailable for a reason this program does not know.
    otherReason,
};

// A failure of on-device generation. Guardrail violations and refusals are
// told apart from every other failure, which is shown with its description.
struct OnDeviceModelError
{
    enum class Kind {
        guardrailViolation,
        refusal,
        // Any other generation failure: context too small, unsupported
        // language, rate limit...
        generation,
        cancelled,
        // The model turned out to be unusable when the response started;
        // `unavailability` says why.
        unavailable,
        other,
    };

    Kind kind = Kind::other;
    QString description;
    OnDeviceAvailability unavailability = OnDeviceAvailability::otherReason;
};

// One streamed answer. Each snapshot holds the whole answer so far. Signals
// arrive from the event loop, never inside the call that created the
// response, and after finished() or failed() nothing more arrives.
class OnDeviceResponse : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Stops the generation; no signal follows.
    virtual void cancel() = 0;

Q_SIGNALS:
    void snapshot(const QString &text);
    void finished();
    void failed(const OnDeviceModelError &error);
};

struct OnDeviceGenerationOptions
{
    // Sampling is always the model's default.
    double temperature = 1.0;
    int maximumResponseTokens = 0;
};

// A conversation with the model under fixed instructions and no tools.
class OnDeviceSession
{
public:
    virtual ~OnDeviceSession() = default;

    // Starts loading the model; returns at once.
    virtual void prewarm() = 0;

    virtual std::unique_ptr<OnDeviceResponse> streamResponse(const QString &prompt, const OnDeviceGenerationOptions &options) = 0;
};

// The on-device language model service.
class OnDeviceModel
{
public:
    using Availability = OnDeviceAvailability;

    enum class UseCase {
        general,
    };

    enum class Guardrails {
        // Lets the model transform text that the user supplies.
        permissiveContentTransformations,
    };

    virtual ~OnDeviceModel() = default;

    // Returns at once. A model that has to ask a service answers with what
    // it last learnt and asks again in the background on every call; a
    // response started afterwards then fails with `unavailable` if the model
    // turned out to be unusable.
    virtual Availability availability() const = 0;

    virtual std::unique_ptr<OnDeviceSession> makeSession(UseCase useCase, Guardrails guardrails, const QString &instructions) = 0;
};

Q_DECLARE_METATYPE(OnDeviceModelError)
