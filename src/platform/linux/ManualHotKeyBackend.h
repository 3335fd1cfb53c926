#pragma once

#include "HotKeyBackend.h"

// Where the desktop offers no service for global shortcuts: nothing is
// registered, and the user binds `tralvento trigger` to a key in the
// desktop's own keyboard settings.
class ManualHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    using HotKeyBackend::HotKeyBackend;

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    void unregisterAll() override { }
    bool canRegister() const override { return false; }
};
