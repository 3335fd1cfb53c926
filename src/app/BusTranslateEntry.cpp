/*
 * Relays the session bus service's three requests to the application: handed text, a reopen with
 * its activation token, and the shortcut's action. A null bus leaves the entry unconnected, so no
 * request ever reaches the application.
 */
#include "BusTranslateEntry.h"

#include "BusRequests.h"
#include "Logging.h"
#include "SessionBusService.h"
#include "Text.h"

BusTranslateEntry::BusTranslateEntry(BusRequests &app, QObject *parent) : QObject(parent), m_app(app)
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
        m_app.handleHotKey();
    });
}

void BusTranslateEntry::translateService(const QString &text)
{
    // Blank handed text is dropped here, so no translation is ever asked for it.
    if (Text::isBlank(text)) {
        return;
    }
    m_app.translateHandedText(text);
}

void BusTranslateEntry::reopen(const QString &activationToken)
{
    m_app.reopenSettings(activationToken);
}
