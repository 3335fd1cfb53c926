#pragma once

#include "LocalModelService.h"
#include "StreamError.h"
#include "TranslationProvider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Translates with the local model service on this machine's loopback
// interface; nothing leaves the machine. Streams POST /api/chat, one JSON
// object per line. A model that can think is asked not to; thinking that
// comes anyway is never shown.
class LocalModelProvider : public TranslationProvider
{
public:
    // In user-perceived characters; longer input is cut silently.
    static constexpr qsizetype maxInputCharacters = 6000;
    static constexpr int maxResponseTokens = 400;

    // `service` may be null: then no model is installed.
    explicit LocalModelProvider(std::shared_ptr<LocalModelService> service);

    // Why the model cannot be used, in the user's words; absent when it can.
    // Answers at once with what the last check found and checks again.
    static std::optional<QString> availabilityMessage(LocalModelService *service);
    static std::optional<QString> message(LocalModelAvailability availability);

    // Starts loading the model ahead of the first translation; does nothing
    // when the model is unavailable. Returns at once.
    static void prewarm(LocalModelService *service);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

private:
    static QCoro::Task<> run(std::shared_ptr<LocalModelService> service, QString instructions, QString prompt, double temperature,
        StreamWriter writer);

    std::shared_ptr<LocalModelService> m_service;
};
