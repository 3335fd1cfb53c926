#pragma once

#include <QCoroTask>
#include <QKeyCombination>

// Synthetic key events and the state of the keyboard.
class KeyEvents
{
public:
    enum class Access {
        granted,
        // The user turned the desktop's request down.
        declined,
        // This desktop offers no way, or did not answer in time.
        unavailable,
    };

    virtual ~KeyEvents() = default;

    // Makes sure keystrokes can be posted, asking the desktop (and through
    // it the user) where it must. Where no one is asked, granted at once.
    virtual QCoro::Task<Access> prepareKeystrokes() { co_return Access::granted; }

    // The modifier keys held now: Ctrl, Shift, Alt and Meta (Super).
    virtual Qt::KeyboardModifiers heldModifiers() const = 0;

    // True while any key that is not a modifier is down. The global
    // shortcut's grab holds the keyboard until every key is released, so a
    // keystroke posted before that would reach us instead of the front window.
    virtual bool isNonModifierKeyDown() const = 0;

    // Posts a key-down and a key-up of `key` (named as KeyboardLayout names
    // keys) with exactly its modifiers held. The user's own held modifiers do
    // not leak in. In a terminal emulator, where Ctrl+C would interrupt the
    // running program, Ctrl+C and Ctrl+V are posted as that terminal's own
    // copy and paste keys (Ctrl+Shift+C / Ctrl+Shift+V); a terminal without
    // such keys (xterm, rxvt), where those would interrupt as well, is sent
    // nothing.
    virtual void postKeystroke(QKeyCombination key) = 0;

    // False when what is in front takes no copy or paste key that is safe to
    // send (xterm), so postKeystroke() would send Ctrl+C and Ctrl+V nowhere.
    virtual bool canSendCopyAndPaste() const { return true; }

    // Posts a key-down and a key-up of a key exactly as the window system
    // reported it to us (QKeyEvent::nativeScanCode() and nativeModifiers()),
    // so a keystroke we took can be passed on to the front window. The
    // modifiers it was typed with are held for it; the user's own held
    // modifiers and lock states are as before afterwards.
    virtual void postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers) = 0;
};
