/*
 * Builds the X11 resident platform: each service is a member of its own, and the autostart entry
 * is made from the default autostart directory, the running program and the given arguments.
 */
#include "X11ResidentPlatform.h"

X11ResidentPlatform::X11ResidentPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments)
    : m_autostart(XdgAutostartEntry::defaultAutostartDirectory(), XdgAutostartEntry::currentProgram(), autostartArguments)
    , m_sessionBus(sessionBus)
{
}

// The pointers are to members, so they hold only while this object lives; the session bus is
// passed through unowned.
PlatformServices X11ResidentPlatform::services()
{
    PlatformServices services;
    services.accessibility = &m_accessibility;
    services.activations = &m_activations;
    services.appearance = &m_appearance;
    services.autostart = &m_autostart;
    services.buttonPresses = &m_buttonPresses;
    services.clipboard = &m_clipboard;
    services.hotKeys = &m_hotKeys;
    services.keyboardGrab = &m_keyboardGrab;
    services.keyboardLayout = &m_keyboardLayout;
    services.keyEvents = &m_keyEvents;
    services.secretStore = &m_secretStore;
    services.sessionBus = m_sessionBus;
    services.workspace = &m_workspace;
    return services;
}

// XTEST's keys are out once flushed.
QCoro::Task<> X11ResidentPlatform::finish()
{
    co_return;
}
