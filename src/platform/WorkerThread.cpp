#include "WorkerThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex sharedMutex;
QHash<QString, WorkerThread *> sharedWorkers;

void endSharedWorkers()
{
    QHash<QString, WorkerThread *> workers;
    {
        const QMutexLocker locker(&sharedMutex);
        workers.swap(sharedWorkers);
    }
    qDeleteAll(workers);
}

}

WorkerThread::WorkerThread(const QString &name) : m_context(new QObject)
{
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    // The thread deletes its context on its way out.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

WorkerThread::~WorkerThread()
{
    // Queued behind the calls already made, so they all finish first.
    post([this] { m_thread.quit(); });
    m_thread.wait();
}

WorkerThread &WorkerThread::shared(const QString &name)
{
    const QMutexLocker locker(&sharedMutex);
    WorkerThread *&worker = sharedWorkers[name];
    if (!worker) {
        if (sharedWorkers.size() == 1) {
            qAddPostRoutine(endSharedWorkers);
        }
        worker = new WorkerThread(name);
    }
    return *worker;
}

void WorkerThread::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void WorkerThread::handBack(std::function<void()> delivery)
{
    // Without an application object there is no main loop to resume on.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(delivery), Qt::QueuedConnection);
    }
}
