#pragma once

#include "PlatformServices.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class Clipboard;

// The desktop the resident program runs on, as its session has it: the
// services that session offers and nothing else, and what the program does
// with the session as it starts and leaves.
class ResidentPlatform
{
public:
    virtual ~ResidentPlatform() = default;

    // Valid while this lives. The local model service is not the session's:
    // the composition root adds it.
    virtual PlatformServices services() = 0;
    // True where no client may grab the keyboard: the panel takes the focus
    // to be typed in.
    virtual bool panelTakesFocus() const = 0;
    // Where a grant the desktop gave (the portal's restore token) is kept
    // between runs.
    virtual void keepGrant(std::function<QString()> load, std::function<void(const QString &)> store) = 0;
    // The clipboard that can go on serving what the panel copied once the
    // program has left; null where none works without a window of ours.
    virtual Clipboard *servedClipboard() = 0;
    // Lets the keys posted so far reach the desktop, within a bound: a key
    // pressed but not yet released when we leave would stay held.
    virtual QCoro::Task<> finish() = 0;
};
