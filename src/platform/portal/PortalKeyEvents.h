#pragma once

#include "KeyEvents.h"
#include "TerminalCopyKeys.h"

#include <functional>

class PortalKeyboardSession;

// Key events on Wayland, sent as keysyms through the RemoteDesktop portal's
// keyboard session. A Wayland client cannot see the keyboard's state, so no
// key reads as held; the panel that pastes has had the keys itself.
class PortalKeyEvents : public KeyEvents
{
public:
    // `frontCopyKeys` says which copy and paste keys the program in front
    // takes; without it every key is sent as asked. `ownWindowFocused` says
    // whether one of our windows has the keyboard focus.
    explicit PortalKeyEvents(
        PortalKeyboardSession &session, std::function<TerminalCopyKeys()> frontCopyKeys = {}, std::function<bool()> ownWindowFocused = {});

    // The session's throwaway key goes the first time it is asked while our
    // own window has the focus, never to another program.
    QCoro::Task<Access> prepareKeystrokes() override;
    Qt::KeyboardModifiers heldModifiers() const override { return Qt::NoModifier; }
    bool isNonModifierKeyDown() const override { return false; }
    // A terminal in front gets its own copy and paste keys, or none.
    void postKeystroke(QKeyCombination key) override;
    bool canSendCopyAndPaste() const override;
    // Keys the panel took are not passed on here.
    void postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers) override;

private:
    PortalKeyboardSession &m_session;
    std::function<TerminalCopyKeys()> m_frontCopyKeys;
    std::function<bool()> m_ownWindowFocused;
};
