#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A thread of its own for platform calls that may wait, so that the main
// thread never does. Calls run one after another in the order they were
// made; each result is handed back to the main thread, where the coroutine
// awaiting it resumes on a later turn of the event loop.
class WorkerThread
{
public:
    // How long ending a worker waits for the calls made so far.
    static constexpr std::chrono::milliseconds stopLimit { 300 };

    explicit WorkerThread(const QString &name);
    // Lets every call made so far finish within the stop limit, then ends
    // the thread. A thread still inside a call by then is left to it, and
    // ends with the process.
    ~WorkerThread();
    // Tests shorten the wait; the shared workers end within the longest of
    // theirs.
    void setStopLimit(std::chrono::milliseconds limit) { m_stopLimit = limit; }
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // One worker per name for the whole process, for a library whose calls
    // must all come from one thread. Started on first use, ended when the
    // application object goes.
    static WorkerThread &shared(const QString &name);

    // True while a call made earlier has not come back: a new one would wait
    // behind it.
    bool isBusy() const { return m_unfinished->load() > 0; }

    template<typename Result>
    class Call;

    // Queues `function` at once, behind the calls made before; co_await the
    // returned call on the main thread for its result.
    template<typename Function>
    Call<std::invoke_result_t<Function &>> run(Function function);

private:
    void post(std::function<void()> job);
    void requestStop();
    // Waits for the thread to end until `deadline`, and lets it go if it
    // has not.
    void finish(QDeadlineTimer deadline);
    static void handBack(std::function<void()> delivery);
    static void afterOnMainThread(std::chrono::milliseconds delay, std::function<void()> function);
    static void endShared();

    std::unique_ptr<QThread> m_thread;
    QObject *m_context;
    // Shared with the calls, which may outlive a worker that let them go.
    std::shared_ptr<std::atomic<int>> m_unfinished = std::make_shared<std::atomic<int>>(0);
    bool m_stopRequested = false;
    std::chrono::milliseconds m_stopLimit = stopLimit;
};

template<typename Result>
class WorkerThread::Call
{
public:
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

    struct State
    {
        // Written on the worker before the result is handed back.
        std::optional<Stored> result;
        // Main thread only.
        bool delivered = false;
        std::coroutine_handle<> waiting;
    };

    // co_await call.within(limit) gives the result, or nullopt when it has not
    // come back within `limit`; the call itself goes on, and its result is
    // dropped when it comes.
    class Bounded
    {
    public:
        Bounded(std::shared_ptr<State> state, std::chrono::milliseconds limit) : m_state(std::move(state)), m_limit(limit) { }

        bool await_ready() const noexcept { return m_state->delivered; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_state->waiting = handle;
            WorkerThread::afterOnMainThread(m_limit, [state = m_state] {
                if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, nullptr)) {
                    waiting.resume();
                }
            });
        }
        std::optional<Stored> await_resume()
        {
            if (!m_state->delivered) {
                return std::nullopt;
            }
            return std::move(m_state->result);
        }

    private:
        std::shared_ptr<State> m_state;
        std::chrono::milliseconds m_limit;
    };

    explicit Call(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    bool await_ready() const noexcept { return m_state->delivered; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->waiting = handle; }
    Result await_resume()
    {
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*m_state->result);
        }
    }

    Bounded within(std::chrono::milliseconds limit) const { return Bounded(m_state, limit); }

private:
    std::shared_ptr<State> m_state;
};

template<typename Function>
WorkerThread::Call<std::invoke_result_t<Function &>> WorkerThread::run(Function function)
{
    using Result = std::invoke_result_t<Function &>;
    auto state = std::make_shared<typename Call<Result>::State>();
    m_unfinished->fetch_add(1);
    post([state, unfinished = m_unfinished, function = std::move(function)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            function();
            state->result.emplace(true);
        } else {
            state->result.emplace(function());
        }
        unfinished->fetch_sub(1);
        handBack([state] {
            state->delivered = true;
            if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, nullptr)) {
                waiting.resume();
            }
        });
    });
    return Call<Result>(std::move(state));
}
