#include "WaylandCommandPlatform.h"

using namespace std::chrono_literals;

namespace {

// As long as the accessibility bus takes to name the active application.
constexpr auto focusReadLimit = 400ms;
// The portal answers a key in about a millisecond.
constexpr auto keysSentLimit = 1s;

}

// Reading needs no keystrokes; replace asks for them itself.
WaylandCommandPlatform::WaylandCommandPlatform(bool clipboardAndKeys)
    : m_clipboardAndKeys(clipboardAndKeys)
    , m_keyEvents(m_keyboardSession, [this] { return m_workspace.frontCopyKeys(); })
    , m_accessibility(nullptr, nullptr)
{
    if (m_clipboardAndKeys && !m_clipboard.isAvailable()) {
        m_xwayland = std::make_unique<XwaylandClipboard>(XwaylandClipboard::connectLimit);
    }
}

QCoro::Task<> WaylandCommandPlatform::prepare()
{
    co_await m_accessibility.fetchBusState();
    QCoro::Task<bool> reading = m_workspace.waitUntilActive(std::nullopt, focusReadLimit);
    co_await std::move(reading);
}

PlatformServices WaylandCommandPlatform::services()
{
    PlatformServices services;
    services.accessibility = &m_accessibility;
    services.workspace = &m_workspace;
    if (!m_clipboardAndKeys) {
        return services;
    }
    if (m_clipboard.isAvailable()) {
        services.clipboard = &m_clipboard;
    } else if (m_xwayland && m_xwayland->isAvailable()) {
        services.clipboard = m_xwayland.get();
    }
    services.keyEvents = &m_keyEvents;
    return services;
}

QCoro::Task<> WaylandCommandPlatform::finish()
{
    co_await m_keyboardSession.keysSent(keysSentLimit);
}
