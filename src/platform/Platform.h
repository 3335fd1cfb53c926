#pragma once

class Accessibility;
class Clipboard;
class KeyEvents;
class LoginItemService;
class SecretStore;
class Workspace;

// The platform services the logic layers reach through. The application's
// composition root installs the real ones; tests install doubles. Not owned.
struct PlatformServices
{
    Accessibility *accessibility = nullptr;
    Clipboard *clipboard = nullptr;
    KeyEvents *keyEvents = nullptr;
    LoginItemService *loginItems = nullptr;
    SecretStore *secretStore = nullptr;
    Workspace *workspace = nullptr;
};

namespace Platform {
PlatformServices &services();
}
