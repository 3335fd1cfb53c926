#pragma once

#include "AppState.h"
#include "PlatformServices.h"
#include "ResidentParts.h"
#include "SelectionService.h"
#include "TranslationPanelController.h"

// What each part of the application is given of the services the platform
// made: for the composition roots, which hold them all.
namespace PlatformParts {

inline SelectionService::Services selection(const PlatformServices &platform)
{
    return { .accessibility = platform.accessibility,
        .clipboard = platform.clipboard,
        .keyEvents = platform.keyEvents,
        .workspace = platform.workspace,
        .clipboardWorksUnfocused = platform.clipboardWorksUnfocused };
}

// A resident platform has key events and a workspace.
inline TranslationPanelController::Services panel(const PlatformServices &platform)
{
    return { .keyEvents = *platform.keyEvents,
        .workspace = *platform.workspace,
        .keyboardGrab = platform.keyboardGrab,
        .buttonPresses = platform.buttonPresses,
        .activations = platform.activations,
        .keyboardLayout = platform.keyboardLayout };
}

// A resident platform has accessibility, key events and a workspace.
inline AppState::Services app(const PlatformServices &platform, LocalModelService &localModel)
{
    return { .accessibility = *platform.accessibility,
        .keyEvents = *platform.keyEvents,
        .localModel = localModel,
        .workspace = *platform.workspace,
        .clipboard = platform.clipboard,
        .hotKeys = platform.hotKeys,
        .keyboardLayout = platform.keyboardLayout };
}

// A resident platform's services, with the local model the root made.
inline ResidentParts::Services resident(const PlatformServices &platform, const std::shared_ptr<LocalModelService> &localModel)
{
    return { .secretStore = platform.secretStore,
        .autostart = platform.autostart,
        .appearance = platform.appearance,
        .localModel = localModel,
        .selection = selection(platform),
        .app = app(platform, *localModel),
        .panel = panel(platform) };
}

}
