#pragma once

#include "LoginItemService.h"

#include <QStringList>

// A login item that is on or off; a refusal can be scripted.
class FakeLoginItemService : public LoginItemService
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
