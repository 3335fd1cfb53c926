#pragma once

#include "TranslationProvider.h"

#include <QString>

#include <optional>

class OnDeviceModel;

// Translates with the on-device language model; nothing leaves the machine.
class AppleIntelligenceProvider : public TranslationProvider
{
public:
    // In user-perceived characters; longer input is cut silently.
    static constexpr qsizetype maxInputCharacters = 6000;
    static constexpr int maxResponseTokens = 400;

    // `model` may be null: no model at all. Not owned.
    explicit AppleIntelligenceProvider(OnDeviceModel *model);

    // Why the model cannot be used, in the user's words; absent when it can.
    // The model is asked on every call and answers at once.
    static std::optional<QString> availabilityMessage(const OnDeviceModel *model);

    // Starts loading the model ahead of the first translation; does nothing
    // when the model is unavailable. Returns at once.
    static void prewarm(OnDeviceModel *model);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

private:
    OnDeviceModel *m_model;
};
