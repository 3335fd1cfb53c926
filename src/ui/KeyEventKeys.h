#pragma once

#include <QKeyCombination>

#include <optional>

class KeyboardLayout;
class QKeyEvent;

// A key event as shortcuts and the panel's key table see it.

// The key pressed, named by its place on the keyboard (see KeyboardLayout),
// whatever the layout made it type; absent for a key without a name.
std::optional<QKeyCombination> keyEventPlace(const QKeyEvent &event, KeyboardLayout *layout);

// Ctrl, Shift, Alt and Meta (Super) as held for the event.
Qt::KeyboardModifiers keyEventModifiers(const QKeyEvent &event);

// Whether Caps Lock was on, from the keyboard's lock state.
bool keyEventCapsLock(const QKeyEvent &event);

// The modifier keys themselves (Ctrl, Shift, Alt, Super, Caps Lock): pressed
// alone they only change the modifiers of the next key.
bool isModifierKey(Qt::Key key);
