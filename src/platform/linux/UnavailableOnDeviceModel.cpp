/*
 * Reports the device as not eligible and returns a null session for every request.
 */
#include "UnavailableOnDeviceModel.h"

OnDeviceModel::Availability UnavailableOnDeviceModel::availability() const
{
    return Availability::deviceNotEligible;
}

std::unique_ptr<OnDeviceSession> UnavailableOnDeviceModel::makeSession(UseCase, Guardrails, const QString &)
{
    return nullptr;
}
