#include "BusTranslateEntry.h"

#include "AppState.h"
#include "Logging.h"
#include "SessionBusService.h"
#include "Text.h"

BusTranslateEntry::BusTranslateEntry(AppState &app, QObject *parent) : QObject(parent), m_app(&app)
{
}

void BusTranslateEntry::attach(SessionBusService *bus)
{
    if (!bus) {
        return;
    }
    connect(bus, &SessionBusService::translateServiceRequested, this, &BusTranslateEntry::translateService);
    connect(bus, &SessionBusService::reopenRequested, this, &BusTranslateEntry::reopen);
    connect(bus, &SessionBusService::translateSelectionRequested, this, [this] {
        qCDebug(lcHotKeys) << "The shortcut's action was requested over the bus";
        if (m_app) {
            m_app->handleHotKey();
        }
    });
}

void BusTranslateEntry::translateService(const QString &text)
{
    if (!m_app || Text::isBlank(text)) {
        return;
    }
    m_app->panelController()->prepare();
    m_app->translate(text, m_app->services().workspace ? m_app->services().workspace->activeApplication() : std::nullopt, true);
}

void BusTranslateEntry::reopen(const QString &activationToken)
{
    if (m_app) {
        m_app->reopenSettings(activationToken);
    }
}
