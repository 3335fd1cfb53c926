/*
 * Sessions and responses share records with the model's lists, so tests can read what was asked,
 * how many steps played, and whether objects were cancelled or destroyed after they are gone. Each
 * response copies the model's script when made and plays one step per zero-length timer tick.
 */
#include "ScriptedOnDeviceModel.h"

#include <QTimer>

namespace {

class ScriptedResponse : public OnDeviceResponse
{
public:
    ScriptedResponse(QList<ScriptedOnDeviceModel::Step> script, std::shared_ptr<ScriptedOnDeviceModel::ResponseRecord> record)
        : m_script(std::move(script)), m_record(std::move(record))
    {
        // The first step comes on a later event-loop turn, so the caller can connect to the
        // signals before anything is emitted.
        scheduleNext();
    }

    ~ScriptedResponse() override { m_record->released = true; }

    void cancel() override
    {
        m_record->cancelled = true;
        m_timer.stop();
    }

private:
    void scheduleNext()
    {
        // An empty or fully played script schedules nothing, leaving the response waiting.
        if (m_record->stepsDelivered >= m_script.size())
            return;
        m_timer.setSingleShot(true);
        // UniqueConnection stops repeated scheduling from adding a second connection, which would
        // deliver two steps per timeout.
        m_timer.callOnTimeout(this, &ScriptedResponse::deliver, Qt::UniqueConnection);
        m_timer.start(0);
    }

    void deliver()
    {
        const ScriptedOnDeviceModel::Step step = m_script.at(m_record->stepsDelivered++);
        switch (step.kind) {
        case ScriptedOnDeviceModel::Step::Kind::snapshot:
            // The next step is scheduled before emitting, so a receiver that cancels stops it.
            // Finish and fail schedule nothing, so steps after them never play.
            scheduleNext();
            Q_EMIT snapshot(step.text);
            break;
        case ScriptedOnDeviceModel::Step::Kind::finish:
            Q_EMIT finished();
            break;
        case ScriptedOnDeviceModel::Step::Kind::fail:
            Q_EMIT failed(step.error);
            break;
        }
    }

    QList<ScriptedOnDeviceModel::Step> m_script;
    std::shared_ptr<ScriptedOnDeviceModel::ResponseRecord> m_record;
    QTimer m_timer;
};

class ScriptedSession : public OnDeviceSession
{
public:
    ScriptedSession(ScriptedOnDeviceModel &model, std::shared_ptr<ScriptedOnDeviceModel::SessionRecord> record)
        : m_model(model), m_record(std::move(record))
    {
    }

    ~ScriptedSession() override { m_record->released = true; }

    void prewarm() override { ++m_record->prewarmCount; }

    std::unique_ptr<OnDeviceResponse> streamResponse(const QString &prompt, const OnDeviceGenerationOptions &options) override
    {
        m_record->requests.append({ prompt, options });
        auto response = std::make_shared<ScriptedOnDeviceModel::ResponseRecord>();
        m_model.responses.append(response);
        // The model is held by reference and must outlive its sessions.
        return std::make_unique<ScriptedResponse>(m_model.script, response);
    }

private:
    ScriptedOnDeviceModel &m_model;
    std::shared_ptr<ScriptedOnDeviceModel::SessionRecord> m_record;
};

}

std::unique_ptr<OnDeviceSession> ScriptedOnDeviceModel::makeSession(UseCase useCase, Guardrails guardrails, const QString &instructions)
{
    auto record = std::make_shared<SessionRecord>();
    record->useCase = useCase;
    record->guardrails = guardrails;
    record->instructions = instructions;
    sessions.append(record);
    return std::make_unique<ScriptedSession>(*this, record);
}
