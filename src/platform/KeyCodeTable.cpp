#include "KeyCodeTable.h"

#include <array>

namespace KeyCodeTable {

namespace {

constexpr quint16 x11Offset = 8;

constexpr Entry table[] = {
    // Letters.
    { 0, 30 }, // A
    { 1, 31 }, // S
    { 2, 32 }, // D
    { 3, 33 }, // F
    { 4, 35 }, // H
    { 5, 34 }, // G
    { 6, 44 }, // Z
    { 7, 45 }, // X
    { 8, 46 }, // C
    { 9, 47 }, // V
    { 11, 48 }, // B
    { 12, 16 }, // Q
    { 13, 17 }, // W
    { 14, 18 }, // E
    { 15, 19 }, // R
    { 16, 21 }, // Y
    { 17, 20 }, // T
    { 31, 24 }, // O
    { 32, 22 }, // U
    { 34, 23 }, // I
    { 35, 25 }, // P
    { 37, 38 }, // L
    { 38, 36 }, // J
    { 40, 37 }, // K
    { 45, 49 }, // N
    { 46, 50 }, // M
    // Digits.
    { 18, 2 }, // 1
    { 19, 3 }, // 2
    { 20, 4 }, // 3
    { 21, 5 }, // 4
    { 23, 6 }, // 5
    { 22, 7 }, // 6
    { 26, 8 }, // 7
    { 28, 9 }, // 8
    { 25, 10 }, // 9
    { 29, 11 }, // 0
    // Punctuation.
    { 27, 12 }, // minus
    { 24, 13 }, // equal
    { 33, 26 }, // left bracket
    { 30, 27 }, // right bracket
    { 41, 39 }, // semicolon
    { 39, 40 }, // apostrophe
    { 50, 41 }, // grave
    { 42, 43 }, // backslash
    { 43, 51 }, // comma
    { 47, 52 }, // period
    { 44, 53 }, // slash
    { 10, 86 }, // the ISO key between left Shift and Z
    // Editing and whitespace.
    { 36, 28 }, // Return
    { 48, 15 }, // Tab
    { 49, 57 }, // Space
    { 51, 14 }, // Backspace
    { 53, 1 }, // Escape
    // Modifiers.
    { 55, 29 }, // left Ctrl
    { 54, 97 }, // right Ctrl
    { 56, 42 }, // left Shift
    { 60, 54 }, // right Shift
    { 58, 56 }, // left Alt
    { 61, 100 }, // right Alt
    { 59, 125 }, // left Super
    { 62, 126 }, // right Super
    { 57, 58 }, // Caps Lock
    // Function keys.
    { 122, 59 }, // F1
    { 120, 60 }, // F2
    { 99, 61 }, // F3
    { 118, 62 }, // F4
    { 96, 63 }, // F5
    { 97, 64 }, // F6
    { 98, 65 }, // F7
    { 100, 66 }, // F8
    { 101, 67 }, // F9
    { 109, 68 }, // F10
    { 103, 87 }, // F11
    { 111, 88 }, // F12
    { 105, 183 }, // F13
    { 107, 184 }, // F14
    { 113, 185 }, // F15
    { 106, 186 }, // F16
    { 64, 187 }, // F17
    { 79, 188 }, // F18
    { 80, 189 }, // F19
    { 90, 190 }, // F20
    // Navigation.
    { 114, 110 }, // Insert, where the Help key sits
    { 117, 111 }, // forward Delete
    { 115, 102 }, // Home
    { 119, 107 }, // End
    { 116, 104 }, // Page Up
    { 121, 109 }, // Page Down
    { 123, 105 }, // left arrow
    { 124, 106 }, // right arrow
    { 125, 108 }, // down arrow
    { 126, 103 }, // up arrow
    { 110, 127 }, // Menu
    // Keypad.
    { 71, 69 }, // Num Lock, where the Clear key sits
    { 75, 98 }, // divide
    { 67, 55 }, // multiply
    { 78, 74 }, // minus
    { 69, 78 }, // plus
    { 76, 96 }, // Enter
    { 65, 83 }, // decimal point
    { 81, 117 }, // equals
    { 82, 82 }, // 0
    { 83, 79 }, // 1
    { 84, 80 }, // 2
    { 85, 81 }, // 3
    { 86, 75 }, // 4
    { 87, 76 }, // 5
    { 88, 77 }, // 6
    { 89, 71 }, // 7
    { 91, 72 }, // 8
    { 92, 73 }, // 9
    // Volume.
    { 72, 115 }, // up
    { 73, 114 }, // down
    { 74, 113 }, // mute
    // Japanese keyboards.
    { 93, 124 }, // Yen
    { 94, 89 }, // Ro
    { 95, 121 }, // keypad comma
    { 102, 123 }, // Eisu
    { 104, 122 }, // Kana
};

// Direct lookups, built once at compile time from the table above.
constexpr quint32 none = 0xFFFFFFFF;

constexpr std::array<quint32, 256> byX11()
{
    std::array<quint32, 256> result {};
    result.fill(none);
    for (const Entry &entry : table)
        result[entry.evdevCode + x11Offset] = entry.keyCode;
    return result;
}

constexpr std::array<quint16, 128> byKeyCode()
{
    std::array<quint16, 128> result {};
    result.fill(0);
    for (const Entry &entry : table)
        result[entry.keyCode] = entry.evdevCode + x11Offset;
    return result;
}

constexpr bool eachCodeOnce()
{
    std::array<bool, 128> keyCodes {};
    std::array<bool, 256> evdevCodes {};
    for (const Entry &entry : table) {
        if (entry.keyCode >= keyCodes.size() || entry.evdevCode + x11Offset > 255 || entry.evdevCode == 0)
            return false;
        if (keyCodes[entry.keyCode] || evdevCodes[entry.evdevCode])
            return false;
        keyCodes[entry.keyCode] = evdevCodes[entry.evdevCode] = true;
    }
    return true;
}
static_assert(eachCodeOnce(), "every key code and evdev code maps once, within X11's key code range");

constexpr auto fromX11Table = byX11();
constexpr auto toX11Table = byKeyCode();

}

std::span<const Entry> entries()
{
    return table;
}

std::optional<quint8> toX11(quint32 keyCode)
{
    if (keyCode >= toX11Table.size() || toX11Table[keyCode] == 0)
        return std::nullopt;
    return static_cast<quint8>(toX11Table[keyCode]);
}

std::optional<quint32> fromX11(quint8 x11KeyCode)
{
    const quint32 keyCode = fromX11Table[x11KeyCode];
    if (keyCode == none)
        return std::nullopt;
    return keyCode;
}

}
