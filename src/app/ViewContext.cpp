/*
 * Builds one QML engine on the first engine() call and returns that same engine afterwards, so
 * every view shares it and its theme. The theme is set from the appearance once and then follows
 * each isDarkChanged for as long as both objects live.
 */
#include "ViewContext.h"

#include "DesktopAppearance.h"
#include "Theme.h"
#include "UiModule.h"

#include <QCoreApplication>
#include <QQmlEngine>

ViewContext::ViewContext(const DesktopAppearance *appearance) : m_appearance(appearance)
{
}

ViewContext::~ViewContext() = default;

bool ViewContext::compositing() const
{
    // A null appearance counts as no compositor.
    return m_appearance && m_appearance->compositing();
}

QQmlEngine *ViewContext::engine()
{
    if (m_engine) {
        return m_engine.get();
    }
    // The UI module is prepared before the theme is read from the engine.
    m_engine = std::make_unique<QQmlEngine>();
    prepareUiModule(*m_engine);
    // Qt.quit() from the popover's gear menu.
    QObject::connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit);
    if (const DesktopAppearance *appearance = m_appearance) {
        Theme *theme = themeOf(*m_engine);
        theme->setDark(appearance->isDark());
        QObject::connect(
            appearance, &DesktopAppearance::isDarkChanged, theme, [theme, appearance] { theme->setDark(appearance->isDark()); });
    }
    return m_engine.get();
}
