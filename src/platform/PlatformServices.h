#pragma once

#include <memory>

class Accessibility;
class ActivationMonitor;
class AutostartService;
class ButtonPressMonitor;
class Clipboard;
class DesktopAppearance;
class HotKeyBackend;
class KeyboardGrab;
class KeyboardLayout;
class KeyEvents;
class LocalModelService;
class SecretStore;
class SessionBusService;
class Workspace;

// The desktop behind the platform interfaces, as one composition root (the
// desktop program, a command, a test, a benchmark) has made it. Each object
// is handed the services it uses when it is made. Not owned; a member is
// null where the root has no such service.
struct PlatformServices
{
    Accessibility *accessibility = nullptr;
    ActivationMonitor *activations = nullptr;
    AutostartService *autostart = nullptr;
    ButtonPressMonitor *buttonPresses = nullptr;
    Clipboard *clipboard = nullptr;
    DesktopAppearance *appearance = nullptr;
    HotKeyBackend *hotKeys = nullptr;
    KeyboardGrab *keyboardGrab = nullptr;
    KeyboardLayout *keyboardLayout = nullptr;
    KeyEvents *keyEvents = nullptr;
    // Shared: a translation still streaming keeps it.
    std::shared_ptr<LocalModelService> localModel;
    SecretStore *secretStore = nullptr;
    SessionBusService *sessionBus = nullptr;
    Workspace *workspace = nullptr;
    // False where `clipboard` can be set only while a window of ours has
    // the focus: a copy over the user's contents could not put them back.
    bool clipboardWorksUnfocused = true;
};
