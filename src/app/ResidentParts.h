#pragma once

#include "AppState.h"
#include "ProviderSource.h"
#include "SelectionService.h"
#include "SettingsStore.h"
#include "TranslationPanelController.h"
#include "TranslatorModel.h"
#include "ViewContext.h"

#include <memory>

class AutostartService;
class DesktopAppearance;
class LocalModelService;
class SecretStore;

// The resident application's parts below its windows, for every root that
// makes them (the program, its benchmark, the tests). Each part is made
// before those that use it, and so outlives them: the panel's views refer to
// the application object and its models.
struct ResidentParts
{
    // What the parts are given; none of it is owned but the local model,
    // which a translation still streaming keeps.
    struct Services
    {
        SecretStore *secretStore = nullptr;
        AutostartService *autostart = nullptr;
        DesktopAppearance *appearance = nullptr;
        std::shared_ptr<LocalModelService> localModel;
        SelectionService::Services selection;
        AppState::Services app;
        TranslationPanelController::Services panel;
    };

    ResidentParts(
        const QString &settingsPath, const Services &services, const SelectionService::Pauses &pauses = SelectionService::Pauses::program())
        : settings(settingsPath, SettingsStore::ApiKeyLoading::onRequest, services.secretStore, services.autostart)
        , providers(settings, services.localModel)
        , popoverModel(providers, settings.defaultTone(), Direction::toHuman)
        , panelModel(providers, settings.defaultTone(), Direction::toHuman)
        , selection(services.selection, pauses)
        , views(services.appearance)
        , state(services.app, { settings, selection, popoverModel, panelModel })
        , panel(services.panel, views, &state)
    {
        state.attachPanel(panel);
    }

    SettingsStore settings;
    ProviderSource providers;
    TranslatorModel popoverModel;
    TranslatorModel panelModel;
    SelectionService selection;
    ViewContext views;
    AppState state;
    TranslationPanelController panel;
};
