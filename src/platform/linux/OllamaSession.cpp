/*
 * Builds each response from the session's instructions and the shared service, so a session keeps
 * nothing between prompts beyond those two.
 */
#include "OllamaSession.h"

#include "OllamaChatResponse.h"
#include "OllamaService.h"

OllamaSession::OllamaSession(std::shared_ptr<OllamaService> service, const QString &instructions)
    : m_service(std::move(service)), m_instructions(instructions)
{
}

void OllamaSession::prewarm()
{
    m_service->prewarm();
}

std::unique_ptr<OnDeviceResponse> OllamaSession::streamResponse(const QString &prompt, const OnDeviceGenerationOptions &options)
{
    return std::make_unique<OllamaChatResponse>(m_service, m_instructions, prompt, options);
}
