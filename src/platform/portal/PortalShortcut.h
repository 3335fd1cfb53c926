#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One shortcut as the GlobalShortcuts portal passes them, a(sa{sv}): its id
// and its properties (description, preferred_trigger, trigger_description).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;

    // Registers the D-Bus type; once per process is enough, more is harmless.
    static void registerType();
    // The shortcuts in a response's "shortcuts" result; empty when it has none.
    static QList<PortalShortcut> fromResult(const QVariant &value);
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

Q_DECLARE_METATYPE(PortalShortcut)
