#pragma once

#include <QObject>
#include <QString>

// The application's entry on the user's session bus: one running instance
// owns it, so a second start or the `service` command can hand work to that
// instance instead of starting another one.
class SessionBusService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Publishes this process's entry and takes the application's name without
    // queueing for it or taking it over. True when this process now owns the
    // name; false when another instance owns it or there is no session bus.
    // Of two processes racing for it, exactly one wins.
    virtual bool claim() = 0;

    // Gives the name back and withdraws the entry (on quit).
    virtual void release() = 0;

    // From another process: ask the instance that owns the name to show
    // itself, or to translate a text. These block for a few seconds at most;
    // false when the request could not be delivered (no instance running).
    virtual bool callReopen() = 0;
    virtual bool callTranslateService(const QString &text) = 0;

Q_SIGNALS:
    // A peer's request, on the main thread after the peer has had its answer.
    void translateServiceRequested(const QString &text);
    void reopenRequested();
};
