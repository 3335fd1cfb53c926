#pragma once

#include "KeyEvents.h"

class PortalKeyboardSession;

// Key events on Wayland, sent as keysyms through the RemoteDesktop portal's
// keyboard session. A Wayland client cannot see the keyboard's state, so no
// key reads as held; the panel that pastes has had the keys itself.
class PortalKeyEvents : public KeyEvents
{
public:
    explicit PortalKeyEvents(PortalKeyboardSession &session);

    QCoro::Task<Access> prepareKeystrokes() override;
    Qt::KeyboardModifiers heldModifiers() const override { return Qt::NoModifier; }
    bool isNonModifierKeyDown() const override { return false; }
    // Sent as asked: there is no terminal to recognise from a Wayland window.
    void postKeystroke(QKeyCombination key) override;
    // Keys the panel took are not passed on here.
    void postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers) override;

private:
    PortalKeyboardSession &m_session;
};
