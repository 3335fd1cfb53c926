/*
 * Chooses between the local model and an OpenAI-compatible server for one translation, and decides
 * which API key goes with it. Any override, or a saved provider that is a server, means a server.
 * The key is the override's when one is given. Otherwise it is the saved key, but only when the
 * address is the saved address; in every other case it is empty.
 */
#include "ProviderFactory.h"

#include "LocalModelProvider.h"
#include "Logging.h"
#include "OpenAICompatibleProvider.h"
#include "SettingsStore.h"

#include <QUrl>

namespace ProviderFactory {

namespace {

bool usesServer(const SettingsStore &settings, const Overrides &overrides)
{
    return overrides.endpoint || overrides.model || settings.provider() == ProviderKind::openAICompatible;
}

QString baseURL(const SettingsStore &settings, const Overrides &overrides)
{
    return overrides.endpoint.value_or(settings.endpointURL());
}

}

std::unique_ptr<TranslationProvider> make(const SettingsStore &settings, const std::shared_ptr<LocalModelService> &localModel, const Overrides &overrides)
{
    if (!usesServer(settings, overrides)) {
        qCDebug(lcProvider) << "Translating with the local model";
        return std::make_unique<LocalModelProvider>(localModel);
    }
    const QString model = overrides.model.value_or(settings.endpointModel());
    QString key;
    if (overrides.apiKey) {
        key = *overrides.apiKey;
    } else if (usesSavedKey(settings, overrides)) {
        key = settings.apiKey();
    }
    // Logs only the host and whether a key is present, never the key itself.
    qCDebug(lcProvider) << "Translating with the endpoint at" << QUrl(baseURL(settings, overrides)).host()
                        << (key.isEmpty() ? "without an API key" : "with an API key");
    return std::make_unique<OpenAICompatibleProvider>(baseURL(settings, overrides), model, key);
}

bool usesSavedKey(const SettingsStore &settings, const Overrides &overrides)
{
    // The saved key belongs to the saved address: a server named for one run
    // never receives it.
    return usesServer(settings, overrides) && !overrides.apiKey && baseURL(settings, overrides) == settings.endpointURL();
}

}
