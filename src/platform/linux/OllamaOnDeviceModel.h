#pragma once

#include "OllamaLimits.h"
#include "OnDeviceModel.h"

#include <QObject>
#include <QUrl>

#include <memory>

class OllamaService;

// The on-device model as a local Ollama service on this machine's loopback
// interface (http://127.0.0.1:11434, or OLLAMA_HOST where that names a
// loopback address), chatting with the most recently modified model that
// can chat.
//
// availability() never waits: it answers with what the last check of the
// service found (available before the first check has ended) and starts a
// new check. A response or prewarm waits for that check, so it always uses
// a current answer; when the model is unusable by then, the response fails
// with `unavailable`. The service has no refusal signal: responses never
// fail with a guardrail violation or a refusal.
//
// Main thread only. Sessions and responses may outlive the model.
class OllamaOnDeviceModel : public QObject, public OnDeviceModel
{
    Q_OBJECT

public:
    // The address from OLLAMA_HOST, read once here.
    explicit OllamaOnDeviceModel(QObject *parent = nullptr);
    ~OllamaOnDeviceModel() override;
    OllamaOnDeviceModel(const QUrl &baseUrl, const OllamaLimits &limits, QObject *parent = nullptr);

    QUrl baseUrl() const;

    Availability availability() const override;
    // There is one use case and one guardrail setting; both are accepted as
    // they are.
    std::unique_ptr<OnDeviceSession> makeSession(UseCase useCase, Guardrails guardrails, const QString &instructions) override;

Q_SIGNALS:
    // A check ended with another answer than the one before (the first check
    // always does): the next availability() returns it.
    void availabilityChanged();

private:
    std::shared_ptr<OllamaService> m_service;
};
