#pragma once

#include "OllamaHttpExchange.h"
#include "OllamaLineReader.h"
#include "OnDeviceModel.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class OllamaService;

// One streamed chat answer. It waits for the service's check (which names
// the model), then posts the chat and turns the service's lines, one JSON
// object each, into cumulative snapshots. The service has no refusal
// signal, so this never fails with a guardrail violation or a refusal.
//
// The answer fails when it does not move on for the silence bound: only
// the response head, new content or thinking, and an error body count;
// blank lines and lines without either do not.
class OllamaChatResponse : public OnDeviceResponse
{
    Q_OBJECT

public:
    OllamaChatResponse(std::shared_ptr<OllamaService> service, const QString &instructions, const QString &prompt,
        const OnDeviceGenerationOptions &options);
    ~OllamaChatResponse() override;

    // Closes the connection; no signal follows.
    void cancel() override;

private:
    enum class State {
        waitingForCheck,
        streaming,
        ended,
    };

    enum class LineResult {
        readOn,
        snapshot,
        // The answer ended; this response may be gone.
        ended,
    };

    void send();
    // The answer moved on: the silence bound restarts.
    void progress();
    void silenceEnded();
    void read();
    void takeBytes();
    void drain();
    LineResult handleLine(QByteArrayView line);
    void exchangeFinished();
    // After the body's last complete line.
    void conclude();
    void fail(const OnDeviceModelError &error);
    void stop();

    std::shared_ptr<OllamaService> m_service;
    QString m_instructions;
    QString m_prompt;
    OnDeviceGenerationOptions m_options;

    State m_state = State::waitingForCheck;
    QPointer<OllamaHttpExchange> m_exchange;
    QTimer m_silence;
    // Bytes came since the last progress: the service is not silent, only
    // saying nothing new.
    bool m_receivedSinceProgress = false;
    int m_status = 0;
    bool m_bodyEnded = false;
    OllamaHttpExchange::Failure m_endFailure = OllamaHttpExchange::Failure::none;
    bool m_drainScheduled = false;
    OllamaLineReader m_lines;
    QByteArray m_errorBody;
    QString m_text;
};
