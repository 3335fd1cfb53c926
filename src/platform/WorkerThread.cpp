#include "WorkerThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace {

QMutex sharedMutex;
QHash<QString, WorkerThread *> sharedWorkers;

}

WorkerThread::WorkerThread(const QString &name) : m_thread(std::make_unique<QThread>()), m_context(new QObject)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    // The thread deletes its context on its way out.
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

WorkerThread::~WorkerThread()
{
    requestStop();
    finish(QDeadlineTimer(m_stopLimit));
}

WorkerThread &WorkerThread::shared(const QString &name)
{
    const QMutexLocker locker(&sharedMutex);
    WorkerThread *&worker = sharedWorkers[name];
    if (!worker) {
        if (sharedWorkers.size() == 1) {
            qAddPostRoutine(endShared);
        }
        worker = new WorkerThread(name);
    }
    return *worker;
}

void WorkerThread::endShared()
{
    QHash<QString, WorkerThread *> workers;
    {
        const QMutexLocker locker(&sharedMutex);
        workers.swap(sharedWorkers);
    }
    // All are told first, so that their waits overlap.
    std::chrono::milliseconds limit { 0 };
    for (WorkerThread *worker : std::as_const(workers)) {
        worker->requestStop();
        limit = std::max(limit, worker->m_stopLimit);
    }
    const QDeadlineTimer deadline(limit);
    for (WorkerThread *worker : std::as_const(workers)) {
        worker->finish(deadline);
    }
    qDeleteAll(workers);
}

void WorkerThread::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void WorkerThread::requestStop()
{
    if (m_stopRequested) {
        return;
    }
    m_stopRequested = true;
    // Queued behind the calls already made, so they finish first.
    post([] { QThread::currentThread()->quit(); });
}

void WorkerThread::finish(QDeadlineTimer deadline)
{
    if (!m_thread) {
        return;
    }
    if (m_thread->wait(deadline)) {
        m_thread.reset();
        return;
    }
    // Inside a call that does not come back: the thread, its context and the
    // calls behind it are left running, and end with the process.
    [[maybe_unused]] QThread *const leftRunning = m_thread.release();
}

void WorkerThread::handBack(std::function<void()> delivery)
{
    // Without an application object there is no main loop to resume on.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(delivery), Qt::QueuedConnection);
    }
}

void WorkerThread::afterOnMainThread(std::chrono::milliseconds delay, std::function<void()> function)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QTimer::singleShot(delay, Qt::PreciseTimer, application, std::move(function));
    }
}
