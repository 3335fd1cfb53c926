#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

// The application's entry on the user's session bus: one running instance
// owns it, so a second start or the `service` command can hand work to that
// instance instead of starting another one.
class SessionBusService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The most text a translation request may carry, in bytes of UTF-8 as on
    // the bus: far more than anyone selects (the model is sent only its
    // start), and little enough for the panel to show. Longer texts are
    // refused whole, by the instance and by the caller before sending.
    static constexpr qsizetype maxTextBytes = qsizetype(1) << 20;
    // Whether `text`, in UTF-8 as Qt sends it, stays within maxTextBytes.
    static bool fitsTextLimit(QStringView text);

    enum class Delivery {
        delivered,
        // No instance answers, or there is no session bus.
        notRunning,
        // The text is longer than maxTextBytes; nothing was handed over.
        tooLong,
    };

    // Publishes this process's entry and takes the application's name without
    // queueing for it or taking it over. True when this process now owns the
    // name; false when another instance owns it or there is no session bus.
    // Of two processes racing for it, exactly one wins.
    virtual bool claim() = 0;

    // Gives the name back and withdraws the entry (on quit).
    virtual void release() = 0;

    // From another process: ask the instance that owns the name to show
    // itself, or to translate a text. These block for a few seconds at most;
    // callReopen() is false when the request could not be delivered (no
    // instance running). `activationToken` is this process's XDG activation
    // token, if it was started with one: on Wayland the instance needs it to
    // be given the focus.
    virtual bool callReopen(const QString &activationToken) = 0;
    virtual Delivery callTranslateService(const QString &text) = 0;
    // Asks the instance to do what the global shortcut does. Where the bus
    // can start the program, it starts one. Never tooLong.
    virtual Delivery callTranslateSelection() = 0;

Q_SIGNALS:
    // A peer's request, on the main thread. The peer's answer never waits for
    // the receiver. A text longer than maxTextBytes never arrives.
    void translateServiceRequested(const QString &text);
    // `activationToken` may be empty.
    void reopenRequested(const QString &activationToken);
    // A peer asks for what the global shortcut does.
    void translateSelectionRequested();
};
