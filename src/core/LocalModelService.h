#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <QCoroTask>

class HttpExchange;

// Whether the local model can be used, and if not, why.
enum class LocalModelAvailability {
    available,
    // No service answers, and no program to run one is installed.
    notInstalled,
    // No service answers, but its program is installed.
    notRunning,
    // The service runs but has no model that can chat.
    noModel,
    // The service answered with something this program cannot use.
    otherReason,
};

// The time bounds of the local model service's client.
struct LocalModelLimits
{
    // For a check of the service: to connect, then for the whole answer.
    std::chrono::milliseconds connect { 300 };
    std::chrono::milliseconds answer { 2000 };
    // The longest wait for more of an answer being generated; a model
    // that is still loading sends nothing for a while.
    std::chrono::milliseconds silence { std::chrono::seconds(120) };
    // How long the service may take to load a model for a prewarm.
    std::chrono::milliseconds prewarm { std::chrono::minutes(5) };
};

// The local model service (Ollama) on this machine's loopback interface:
// its address and what its last check found, which model to chat with and
// whether that model can think. Main thread only.
//
// availability() never waits: it answers with what the last check found
// (available before the first check has ended) and starts a new check, a
// GET /api/tags bounded by the connect and answer limits. The chosen model
// is the most recently modified one that can chat; whether it can think is
// asked of /api/show once per model (services too old to say are taken to
// say no).
class LocalModelService : public QObject
{
    Q_OBJECT

public:
    using Limits = LocalModelLimits;

    explicit LocalModelService(const QUrl &baseUrl, const Limits &limits = {}, QObject *parent = nullptr);
    // Closes the connections of a running check and of prewarms.
    ~LocalModelService() override;

    const QUrl &baseUrl() const { return m_baseUrl; }
    const Limits &limits() const { return m_limits; }
    QUrl url(const QString &path) const;

    // What the last check found; starts a new check.
    LocalModelAvailability availability();
    // What the last check found, without asking again.
    LocalModelAvailability lastAvailability() const { return m_availability; }
    // The model to chat with, when available.
    const QString &model() const { return m_model; }
    // Whether the service lists "thinking" among the model's capabilities.
    bool modelCanThink() const { return m_canThink; }

    // Starts a check unless one is running. Returns at once.
    void check();
    // Resumes once the running check, or a new one, has ended; never before
    // the event loop has run. A waiting caller must keep the service alive.
    auto checked()
    {
        struct Awaiter
        {
            LocalModelService *service;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle)
            {
                service->m_checkWaiters.push_back(handle);
                service->check();
            }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    // Why no service answers: no program to run it, or it is not running.
    static LocalModelAvailability unreachableAvailability();

    // Once a check has found a model, asks the service to load it. Nothing
    // waits for the answer.
    void prewarm();

Q_SIGNALS:
    // A check ended with another answer than the one before (the first check
    // always does).
    void availabilityChanged();
    // Every check's end.
    void checkFinished();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> load();
    void finishCheck(LocalModelAvailability availability, const QString &model, bool canThink);
    // Whether a coroutine resumed after a wait may still use this object.
    bool isAlive() const { return !m_closing; }

    QUrl m_baseUrl;
    Limits m_limits;
    LocalModelAvailability m_availability = LocalModelAvailability::available;
    QString m_model;
    bool m_canThink = false;
    // The model (name and date) whose capabilities were last asked.
    QString m_capabilitiesOf;
    bool m_checkedOnce = false;
    bool m_checking = false;
    bool m_closing = false;
    std::vector<std::coroutine_handle<>> m_checkWaiters;
    // The exchanges of the running check and of prewarms.
    std::vector<HttpExchange *> m_exchanges;
};
