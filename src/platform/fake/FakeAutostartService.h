#pragma once

#include "AutostartService.h"

#include <QStringList>

// An autostart entry that is on or off; a refusal can be scripted.
class FakeAutostartService : public AutostartService
{
public:
    bool isEnabled() const override { return enabled; }
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    bool enabled = false;
    // When set, every change is refused with this description.
    std::optional<QString> refusal;
    // Every change asked for, in order: "register", "unregister".
    QStringList calls;
};
