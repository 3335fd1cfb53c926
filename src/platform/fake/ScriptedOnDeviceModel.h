#pragma once

#include "OnDeviceModel.h"

#include <QList>

#include <memory>
#include <optional>

// An on-device model that plays back a script and records what it was asked.
// Each response plays the script one step per event-loop turn; a script
// without a final finish or failure leaves the response generating until it
// is cancelled.
class ScriptedOnDeviceModel : public OnDeviceModel
{
public:
    struct Step
    {
        enum class Kind {
            snapshot,
            finish,
            fail,
        };
        Kind kind = Kind::finish;
        QString text;
        OnDeviceModelError error;

        static Step snapshot(const QString &text) { return { Kind::snapshot, text, {} }; }
        static Step finish() { return { Kind::finish, {}, {} }; }
        static Step fail(OnDeviceModelError::Kind kind, const QString &description = {})
        {
            return { Kind::fail, {}, { kind, description } };
        }
    };

    struct Request
    {
        QString prompt;
        OnDeviceGenerationOptions options;
    };

    struct SessionRecord
    {
        UseCase useCase = UseCase::general;
        Guardrails guardrails = Guardrails::permissiveContentTransformations;
        QString instructions;
        int prewarmCount = 0;
        QList<Request> requests;
        bool released = false;
    };

    struct ResponseRecord
    {
        int stepsDelivered = 0;
        bool cancelled = false;
        bool released = false;
    };

    Availability availability() const override { return currentAvailability; }
    std::unique_ptr<OnDeviceSession> makeSession(UseCase useCase, Guardrails guardrails, const QString &instructions) override;

    Availability currentAvailability = Availability::available;
    QList<Step> script;

    // Everything made, in order; the records outlive the objects.
    QList<std::shared_ptr<SessionRecord>> sessions;
    QList<std::shared_ptr<ResponseRecord>> responses;
};
