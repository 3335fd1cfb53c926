// How long the key caps wait for a key's character, and a key event for
// its key: every call reads the keymap and layout group from the X server
// afresh.
#include "KeyCaps.h"
#include "X11KeyboardLayout.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    X11KeyboardLayout layout;

    // Letters, digits and the punctuation of the main block: 47 keys.
    QList<QKeyCombination> keys;
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key)
        keys.append(Qt::Key(key));
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key)
        keys.append(Qt::Key(key));
    for (const Qt::Key key : { Qt::Key_Minus, Qt::Key_Equal, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_Semicolon,
             Qt::Key_Apostrophe, Qt::Key_QuoteLeft, Qt::Key_Backslash, Qt::Key_Comma, Qt::Key_Period, Qt::Key_Slash })
        keys.append(key);

    constexpr int calls = 200;
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (int i = 0; i < calls; ++i)
        found += layout.characterForKey(keys.at(i % keys.size())).has_value() ? 1 : 0;
    const double perCall = double(timer.nsecsElapsed()) / calls / 1e6;

    timer.restart();
    int named = 0;
    for (int i = 0; i < calls; ++i)
        named += layout.keyForNativeKey(quint32(10 + i % 50)).has_value() ? 1 : 0;
    const double perNativeKey = double(timer.nsecsElapsed()) / calls / 1e6;

    timer.restart();
    for (int i = 0; i < calls; ++i)
        KeyCaps::of(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T, &layout);
    const double perCombo = double(timer.nsecsElapsed()) / calls / 1e6;

    std::printf("character of a key: %.3f ms per call (%d of %d keys gave one)\n", perCall, found, calls);
    std::printf("key of a native key code: %.3f ms per call (%d of %d codes had one)\n", perNativeKey, named, calls);
    std::printf("symbols of the default shortcut: %.3f ms per call\n", perCombo);
    return found > 0 && named > 0 ? 0 : 1;
}
