#pragma once

#include <QObject>
#include <QString>
#include <QThread>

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
    explicit WorkerThread(const QString &name);
    // Lets every call made so far finish, then ends the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // One worker per name for the whole process, for a library whose calls
    // must all come from one thread. Started on first use, ended when the
    // application object goes.
    static WorkerThread &shared(const QString &name);

    template<typename Result>
    class Call;

    // Queues `function` at once, behind the calls made before; co_await the
    // returned call on the main thread for its result.
    template<typename Function>
    Call<std::invoke_result_t<Function &>> run(Function function);

private:
    void post(std::function<void()> job);
    static void handBack(std::function<void()> delivery);

    QThread m_thread;
    QObject *m_context;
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

    explicit Call(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    bool await_ready() const noexcept { return m_state->delivered; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->waiting = handle; }
    Result await_resume()
    {
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*m_state->result);
        }
    }

private:
    std::shared_ptr<State> m_state;
};

template<typename Function>
WorkerThread::Call<std::invoke_result_t<Function &>> WorkerThread::run(Function function)
{
    using Result = std::invoke_result_t<Function &>;
    auto state = std::make_shared<typename Call<Result>::State>();
    post([state, function = std::move(function)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            function();
            state->result.emplace(true);
        } else {
            state->result.emplace(function());
        }
        handBack([state] {
            state->delivered = true;
            if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, nullptr)) {
                waiting.resume();
            }
        });
    });
    return Call<Result>(std::move(state));
}
