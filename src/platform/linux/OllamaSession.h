#pragma once

#include "OnDeviceModel.h"

#include <memory>

class OllamaService;

// A conversation under fixed instructions. The service keeps no state
// between requests, so a session is only what it sends with each one.
class OllamaSession : public OnDeviceSession
{
public:
    OllamaSession(std::shared_ptr<OllamaService> service, const QString &instructions);

    void prewarm() override;
    std::unique_ptr<OnDeviceResponse> streamResponse(const QString &prompt, const OnDeviceGenerationOptions &options) override;

private:
    std::shared_ptr<OllamaService> m_service;
    QString m_instructions;
};
