#pragma once

#include <QByteArray>
#include <QKeyCombination>

// The keysym of each key as KeyboardLayout names keys, under xkbcommon's
// names: what a US layout sends at that place without Shift (a letter in
// lower case), and with KeypadModifier the keypad's key with Num Lock on
// ("KP_5"). Other Latin-1 characters have the keysym of their own code
// point ("exclam"); the places a US layout leaves empty (a Japanese
// keyboard's yen and underscore keys) have none. The desktop services that bind shortcuts name keys
// this way, and synthetic key events are sent as these keysyms.
namespace KeySymbols {

// Empty for a key without a keysym here, and for a key with KeypadModifier
// that the keypad does not have.
QByteArray name(QKeyCombination key);

// The keysym's value; 0 (NoSymbol) where name() is empty.
quint32 keysym(QKeyCombination key);

}
