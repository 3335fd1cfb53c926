/*
 * Adapts the shared OllamaService to the OnDeviceModel interface. Availability questions go to the
 * service, and every session receives the same service with shared ownership, so sessions can
 * outlive this object.
 */
#include "OllamaOnDeviceModel.h"

#include "OllamaEndpoint.h"
#include "OllamaService.h"
#include "OllamaSession.h"

OllamaOnDeviceModel::OllamaOnDeviceModel(QObject *parent) : OllamaOnDeviceModel(OllamaEndpoint::fromEnvironment(), OllamaLimits(), parent)
{
}

OllamaOnDeviceModel::OllamaOnDeviceModel(const QUrl &baseUrl, const OllamaLimits &limits, QObject *parent)
    : QObject(parent), m_service(std::make_shared<OllamaService>(baseUrl, limits))
{
    connect(m_service.get(), &OllamaService::availabilityChanged, this, &OllamaOnDeviceModel::availabilityChanged);
}

OllamaOnDeviceModel::~OllamaOnDeviceModel() = default;

QUrl OllamaOnDeviceModel::baseUrl() const
{
    return m_service->baseUrl();
}

OnDeviceModel::Availability OllamaOnDeviceModel::availability() const
{
    // check() returns at once, so the value returned here comes from the previous check.
    m_service->check();
    return m_service->availability();
}

std::unique_ptr<OnDeviceSession> OllamaOnDeviceModel::makeSession(UseCase, Guardrails, const QString &instructions)
{
    return std::make_unique<OllamaSession>(m_service, instructions);
}
