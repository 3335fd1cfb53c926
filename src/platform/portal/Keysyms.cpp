/*
 * Turns a key combination into press and release transitions of keysyms. The combination's own
 * keysym is tried first, then the bare key's, and Keystroke orders the transitions, with each held
 * modifier mapped to its keysym.
 */
#include "Keysyms.h"

#include "KeySymbols.h"
#include "Keystroke.h"

#include <optional>

QList<std::pair<int, bool>> Keysyms::keystroke(QKeyCombination combination)
{
    quint32 keysym = KeySymbols::keysym(combination);
    if (keysym == 0) {
        keysym = KeySymbols::keysym(combination.key());
    }
    if (keysym == 0) {
        return {};
    }
    return Keystroke::transitions(int(keysym), combination.keyboardModifiers(), [](Qt::KeyboardModifier modifier) -> std::optional<int> {
        // A modifier whose key has no keysym yields nullopt.
        const quint32 held = KeySymbols::keysym(Keystroke::modifierKey(modifier));
        return held != 0 ? std::optional(int(held)) : std::nullopt;
    });
}
