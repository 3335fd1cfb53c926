#include "ProviderFactory.h"

#include "AppleIntelligenceProvider.h"
#include "OpenAICompatibleProvider.h"
#include "SettingsStore.h"

namespace ProviderFactory {

std::unique_ptr<TranslationProvider> make(const SettingsStore &settings, const Overrides &overrides)
{
    const bool chosenForThisRun = overrides.endpoint || overrides.model;
    if (!chosenForThisRun && settings.provider() != ProviderKind::openAICompatible) {
        return std::make_unique<AppleIntelligenceProvider>();
    }
    const QString baseURL = overrides.endpoint.value_or(settings.endpointURL());
    const QString model = overrides.model.value_or(settings.endpointModel());
    // The saved key belongs to the saved address: a server named for one run
    // never receives it.
    QString key;
    if (overrides.apiKey) {
        key = *overrides.apiKey;
    } else if (baseURL == settings.endpointURL()) {
        key = settings.apiKey();
    }
    return std::make_unique<OpenAICompatibleProvider>(baseURL, model, key);
}

}
