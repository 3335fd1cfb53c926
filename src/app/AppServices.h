#pragma once

class Accessibility;
class ActivationMonitor;
class ButtonPressMonitor;
class Clipboard;
class DesktopAppearance;
class HotKeyBackend;
class KeyboardGrab;
class KeyboardLayout;
class KeyEvents;
class SessionBusService;
class Workspace;

// The platform services the application object and its windows use
// directly, handed over by the composition root. Not owned; any may be
// absent in tests that do not need it.
struct AppServices
{
    Accessibility *accessibility = nullptr;
    Clipboard *clipboard = nullptr;
    Workspace *workspace = nullptr;
    KeyEvents *keyEvents = nullptr;
    KeyboardGrab *keyboardGrab = nullptr;
    KeyboardLayout *keyboardLayout = nullptr;
    HotKeyBackend *hotKeys = nullptr;
    ButtonPressMonitor *buttonPresses = nullptr;
    ActivationMonitor *activations = nullptr;
    DesktopAppearance *appearance = nullptr;
    SessionBusService *sessionBus = nullptr;
};
