/*
 * Routes the session bus's requests to the application: text to translate in the panel, reopening
 * the settings, and the shortcut's action.
 */
#include "ServiceProvider.h"

#include "AppState.h"
#include "HotKeyLog.h"
#include "SessionBusService.h"
#include "Text.h"

ServiceProvider::ServiceProvider(AppState &app, QObject *parent) : QObject(parent), m_app(&app)
{
}

void ServiceProvider::attach(SessionBusService *bus)
{
    if (!bus) {
        return;
    }
    // Each attach() adds its own connections, so attaching the same bus twice runs every handler
    // twice.
    connect(bus, &SessionBusService::translateServiceRequested, this, &ServiceProvider::translateService);
    connect(bus, &SessionBusService::reopenRequested, this, &ServiceProvider::reopen);
    connect(bus, &SessionBusService::translateSelectionRequested, this, [this] {
        qCDebug(lcHotKeys, "the shortcut's action requested over the bus");
        if (m_app) {
            m_app->handleHotKey();
        }
    });
}

void ServiceProvider::translateService(const QString &text)
{
    if (!m_app || Text::isBlank(text)) {
        return;
    }
    // The panel's view is prepared before the translation starts; the front application, when a
    // workspace service exists, is passed as the text's source.
    m_app->panelController()->prepare();
    m_app->translate(text, m_app->services().workspace ? m_app->services().workspace->frontmostApplication() : std::nullopt, true);
}

void ServiceProvider::reopen()
{
    if (m_app) {
        m_app->openSettings();
    }
}
