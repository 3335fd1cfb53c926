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
    virtual bool registerHotKey(const QString &name, QKeyCombination combination) = 0;

    virtual void unregisterAll() = 0;

Q_SIGNALS:
    // Slots may register and unregister hot keys.
    void activated(const QString &name);
};
