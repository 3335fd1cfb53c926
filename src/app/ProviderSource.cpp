/*
 * Gives each run its provider. While the saved key is still unread and the run would need it, that
 * is a KeyAwaitingProvider, which waits for the key. Otherwise it is the provider that
 * ProviderFactory builds from the current settings.
 */
#include "ProviderSource.h"

#include "KeyAwaitingProvider.h"
#include "ProviderFactory.h"
#include "SettingsStore.h"

ProviderSource::ProviderSource(SettingsStore &settings, std::shared_ptr<LocalModelService> localModel)
    : m_settings(settings), m_localModel(std::move(localModel))
{
}

std::unique_ptr<TranslationProvider> ProviderSource::makeProvider()
{
    if (!m_settings.isApiKeyLoaded() && ProviderFactory::usesSavedKey(m_settings)) {
        return std::make_unique<KeyAwaitingProvider>(m_settings, m_localModel);
    }
    return ProviderFactory::make(m_settings, m_localModel);
}
