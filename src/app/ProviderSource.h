#pragma once

#include "TranslatorModelOwner.h"

#include <memory>

class LocalModelService;
class SettingsStore;

// What the application's models make each run's provider with: the settings
// of that moment, and the local model service. The settings are not owned;
// the service is shared, as a translation still streaming keeps it.
class ProviderSource : public TranslatorModelOwner
{
public:
    ProviderSource(SettingsStore &settings, std::shared_ptr<LocalModelService> localModel);

    std::unique_ptr<TranslationProvider> makeProvider() override;

private:
    SettingsStore &m_settings;
    std::shared_ptr<LocalModelService> m_localModel;
};
