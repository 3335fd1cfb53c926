#include "X11CommandPlatform.h"

// X11 answers synchronously, and XTEST's keys are out once flushed.
QCoro::Task<> X11CommandPlatform::prepare()
{
    co_return;
}

PlatformServices X11CommandPlatform::services()
{
    PlatformServices services;
    services.accessibility = &m_accessibility;
    services.clipboard = &m_clipboard;
    services.keyEvents = &m_keyEvents;
    services.workspace = &m_workspace;
    return services;
}

QCoro::Task<> X11CommandPlatform::finish()
{
    co_return;
}
