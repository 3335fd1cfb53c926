#pragma once

#include "OnDeviceModel.h"

// No on-device model runtime is packaged for this system: the device is not
// eligible, so the provider is never used and no session is ever made.
class UnavailableOnDeviceModel : public OnDeviceModel
{
public:
    Availability availability() const override;
    std::unique_ptr<OnDeviceSession> makeSession(UseCase useCase, Guardrails guardrails, const QString &instructions) override;
};
