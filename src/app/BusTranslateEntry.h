#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class SessionBusService;

// The D-Bus translate entry: text handed over on the session bus is translated in
// the panel, a reopen request opens the settings, and a request for the
// global shortcut's action runs it as a press would.
class BusTranslateEntry : public QObject
{
    Q_OBJECT

public:
    explicit BusTranslateEntry(AppState &app, QObject *parent = nullptr);

    // Connects to the bus service's requests.
    void attach(SessionBusService *bus);

    void translateService(const QString &text);
    void reopen(const QString &activationToken);

private:
    QPointer<AppState> m_app;
};
