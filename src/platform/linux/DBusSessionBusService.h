#pragma once

#include "SessionBusService.h"

// The application's entry on the session bus (never the system bus): the
// name org.tralvento.Tralvento with the object /org/tralvento/Tralvento, whose
// interface org.tralvento.Tralvento has the methods translateService(s),
// translateSelection(), reopen() and reopenWithToken(s). Any peer on the session bus may call them: the bus admits only
// the user who owns it, which is the check. A text longer than maxTextBytes
// is answered with the error textTooLongError().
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
    bool callReopen(const QString &activationToken) override;
    Delivery callTranslateService(const QString &text) override;
    Delivery callTranslateSelection() override;

    // The longest XDG activation token reopenWithToken() takes, in characters.
    static constexpr qsizetype maxActivationTokenLength = 4096;

    // The error a translation request longer than maxTextBytes is answered with.
    static QString textTooLongError();

private:
    class Entry;

    // Lives on Qt's bus thread while the name is ours; deleted there.
    Entry *m_entry = nullptr;
};
