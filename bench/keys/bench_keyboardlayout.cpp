// How long the key caps wait for a key's character: every call reads the
// keymap and layout group from the X server afresh.
#include "KeyCombo.h"
#include "X11KeyboardLayout.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    X11KeyboardLayout layout;

    constexpr int calls = 200;
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (int i = 0; i < calls; ++i)
        found += layout.characterForKeyCode(quint32(i % 50)).has_value() ? 1 : 0;
    const double perCall = double(timer.nsecsElapsed()) / calls / 1e6;

    timer.restart();
    for (int i = 0; i < calls; ++i)
        KeyCombo { 17, 0x900 }.symbols(&layout);
    const double perCombo = double(timer.nsecsElapsed()) / calls / 1e6;

    std::printf("character of a key: %.3f ms per call (%d of %d keys gave one)\n", perCall, found, calls);
    std::printf("symbols of the default shortcut: %.3f ms per call\n", perCombo);
    return found > 0 ? 0 : 1;
}
