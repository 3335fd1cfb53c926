#pragma once

#include <QObject>

class BusRequests;
class SessionBusService;

// The D-Bus translate entry: text handed over on the session bus is translated in
// the panel, a reopen request opens the settings, and a request for the
// global shortcut's action runs it as a press would.
class BusTranslateEntry : public QObject
{
    Q_OBJECT

public:
    // `app` is not owned and outlives the entry.
    explicit BusTranslateEntry(BusRequests &app, QObject *parent = nullptr);

    // Connects to the bus service's requests.
    void attach(SessionBusService *bus);

    void translateService(const QString &text);
    void reopen(const QString &activationToken);

private:
    BusRequests &m_app;
};
