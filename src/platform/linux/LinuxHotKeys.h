#pragma once

#include "HotKeyBackend.h"
#include "PlatformChoice.h"

#include <QStringList>

#include <memory>

// The session's shortcut services, for the composition root, which sees no
// D-Bus or GSettings of its own.
namespace LinuxHotKeys {

// Asks the session bus what it offers. Blocks for a moment at most: for the
// start, before the event loop runs.
PlatformChoice::ShortcutOffer probe();

// The backend for `service` (not x11Grab). `triggerCommand` is the program
// and arguments a desktop keybinding runs for the shortcut.
std::unique_ptr<HotKeyBackend> make(PlatformChoice::HotKeyService service, const QStringList &triggerCommand);

}
