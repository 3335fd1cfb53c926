#pragma once

#include "TranslationProvider.h"

#include <QString>

#include <memory>
#include <optional>

class LocalModelService;
class SettingsStore;

// Builds the provider for one translation from the settings of this moment.
// The one place that decides where the saved API key may go.
namespace ProviderFactory {

// What a caller may choose for one run instead of the saved settings. Any
// member present means "an OpenAI-compatible server".
struct Overrides
{
    std::optional<QString> endpoint;
    std::optional<QString> model;
    // A key from outside the settings (the environment); sent to whatever
    // endpoint this run uses.
    std::optional<QString> apiKey;
};

// `localModel` serves the local model provider; it may be null.
std::unique_ptr<TranslationProvider> make(const SettingsStore &settings, const std::shared_ptr<LocalModelService> &localModel, const Overrides &overrides = {});

// Whether make() would hand the provider the saved API key, so that a
// caller knows to wait for the secret store.
bool usesSavedKey(const SettingsStore &settings, const Overrides &overrides = {});

}
