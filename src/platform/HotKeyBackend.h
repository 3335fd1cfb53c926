#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

// System-wide keyboard shortcuts, each registered under a name. A press of
// one arrives as activated() on the main thread, whichever application is in
// front. Keys are named as KeyboardLayout names them.
class HotKeyBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Registers `combination` under `name`, replacing what the name held
    // before. False when the desktop refuses, for instance because another
    // program holds the combination; the name is then left unregistered.
    // Where the desktop answers later, true with isWaiting(name) until
    // registrationFinished() says how it went.
    virtual bool registerHotKey(const QString &name, QKeyCombination combination) = 0;

    virtual void unregisterAll() = 0;

    // Removes what the desktop keeps of `name` beyond this run, when the
    // user removes the shortcut.
    virtual void forgetHotKey(const QString &name) { Q_UNUSED(name) }

    // False where no shortcut can be registered at all, and the user binds
    // `tralvento trigger` to a key in the desktop's own settings.
    virtual bool canRegister() const { return true; }

    // Whether the desktop has yet to answer for `name`.
    virtual bool isWaiting(const QString &name) const
    {
        Q_UNUSED(name)
        return false;
    }

    // How the desktop itself writes the keys that trigger `name` (they may
    // differ from those asked for); empty when it does not say.
    virtual QString triggerDescription(const QString &name) const
    {
        Q_UNUSED(name)
        return {};
    }

    // Why the last registration failed or was lost, in words for the user;
    // empty when nothing went wrong.
    virtual QString problem() const { return {}; }

    // The problem() of a combination another program holds.
    static QString keysTakenProblem() { return QStringLiteral("Another program uses this shortcut."); }

Q_SIGNALS:
    // Slots may register and unregister hot keys.
    void activated(const QString &name);
    // The desktop's late answer for `name`, or a registration it dropped
    // afterwards (registered false).
    void registrationFinished(const QString &name, bool registered);
};
