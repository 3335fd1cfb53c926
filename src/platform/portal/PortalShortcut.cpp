/*
 * Marshals PortalShortcut as the D-Bus structure (sa{sv}) and reads a list of them out of a portal
 * response result.
 */
#include "PortalShortcut.h"

#include <QDBusMetaType>

void PortalShortcut::registerType()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QList<PortalShortcut> PortalShortcut::fromResult(const QVariant &value)
{
    // A value that already holds the typed list is returned as it is.
    if (value.canConvert<QList<PortalShortcut>>() && value.metaType() == QMetaType::fromType<QList<PortalShortcut>>()) {
        return value.value<QList<PortalShortcut>>();
    }
    // Otherwise, only an unread QDBusArgument whose signature is exactly a(sa{sv}) is
    // demarshalled. Any other value gives an empty list rather than a mismatched read.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return {};
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sa{sv})")) {
        return {};
    }
    QList<PortalShortcut> shortcuts;
    argument >> shortcuts;
    return shortcuts;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    // The fields go id first, then properties; operator>> reads them in the same order.
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
