#pragma once

#include "SettingsStore.h"

#include <QObject>
#include <QPointer>

// Points `current` at `settings` and forwards one of its notifications to
// `receiver`, dropping the forwarding from the store it pointed at before.
// False, changing nothing, when it already pointed there.
template<typename Receiver>
bool relinkSettings(Receiver *receiver, QPointer<SettingsStore> &current, SettingsStore *settings, void (SettingsStore::*notification)(),
    void (Receiver::*forwardedAs)())
{
    if (current == settings) {
        return false;
    }
    if (current) {
        QObject::disconnect(current, nullptr, receiver, nullptr);
    }
    current = settings;
    if (current) {
        QObject::connect(current.data(), notification, receiver, forwardedAs);
    }
    return true;
}
