#pragma once

#include "SessionBusService.h"

// The application's entry on the session bus (never the system bus): the
// name org.tralvento.Tralvento with the object /org/tralvento/Tralvento, whose
// interface org.tralvento.Tralvento has the methods translateService(s) and
// reopen(). Any peer on the session bus may call them: the bus admits only
// the user who owns it, which is the check.
class DBusSessionBusService : public SessionBusService
{
    Q_OBJECT

public:
    explicit DBusSessionBusService(QObject *parent = nullptr);
    ~DBusSessionBusService() override;

    static QString serviceName();
    static QString objectPath();
    static QString interfaceName();
    // Whether a session bus answers at all.
    static bool isAvailable();

    bool claim() override;
    void release() override;
    bool callReopen() override;
    bool callTranslateService(const QString &text) override;

private:
    class Entry;

    Entry *m_entry = nullptr;
    bool m_claimed = false;
};
