#pragma once

#include "TranslationProvider.h"

#include <QPointer>

#include <memory>

class LocalModelService;
class SettingsStore;

// Stands in for the provider while the saved API key is still being read:
// its stream waits for the secret store's answer, then relays the stream of
// the provider built from the settings at that moment. The secret store is
// thus asked only once a translation needs the key.
class KeyAwaitingProvider : public TranslationProvider
{
public:
    KeyAwaitingProvider(SettingsStore &settings, std::shared_ptr<LocalModelService> localModel);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

private:
    QPointer<SettingsStore> m_settings;
    std::shared_ptr<LocalModelService> m_localModel;
};
