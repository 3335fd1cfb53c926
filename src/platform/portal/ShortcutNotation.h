#pragma once

#include <QKeyCombination>
#include <QString>

#include <optional>

// A shortcut written for each desktop service that binds keys. Keys are
// named as KeyboardLayout names them; the services name them by the keysym
// a US layout gives that place.
namespace ShortcutNotation {

// The XDG shortcuts form the GlobalShortcuts portal takes: "CTRL+ALT+t".
// Absent for a key without a keysym name here.
std::optional<QString> portalTrigger(QKeyCombination combination);

// GTK's accelerator form GNOME's keybinding settings take: "<Control><Alt>t".
std::optional<QString> gnomeAccelerator(QKeyCombination combination);

// The int key code kglobalaccel's D-Bus interface takes (QKeySequence's).
int kglobalaccelKey(QKeyCombination combination);

// An accelerator in a normal form for comparing two of them: modifier
// aliases (<Primary>, <Ctrl>, <Mod1>...) and the letters' case folded.
// Absent for an empty or unreadable one.
std::optional<QString> normalAccelerator(const QString &accelerator);

}
