#pragma once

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
class SecretStore;
class SessionBusService;
class Workspace;

// The desktop behind the platform interfaces, as a session's platform makes
// it for a composition root (the desktop program, a command, a benchmark).
// The root hands each object it makes the services that object uses. Not
// owned; a member is null where the platform has no such service.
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
    SecretStore *secretStore = nullptr;
    SessionBusService *sessionBus = nullptr;
    Workspace *workspace = nullptr;
    // False where `clipboard` can be set only while a window of ours has
    // the focus: a copy over the user's contents could not put them back.
    bool clipboardWorksUnfocused = true;
};
