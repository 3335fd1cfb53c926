/*
 * Holds one shortcut service at a time from a list of factories. Registrations go to that service,
 * and it is replaced with the next when it refuses, drops a name or overruns the answer limit. The
 * list arrives asynchronously; chosen() starts fallBack(), which swaps services through moveOn()
 * and registers again through registerWanted(). m_wanted holds the names to carry over, m_asked
 * every name since unregisterAll(), and m_bound those confirmed now.
 */
#include "FallbackHotKeyBackend.h"

#include "Logging.h"

#include <QTimer>

FallbackHotKeyBackend::FallbackHotKeyBackend(QCoro::Task<QList<Make>> choosing, std::chrono::milliseconds answerLimit, QObject *parent)
    : HotKeyBackend(parent), m_answerLimit(answerLimit), m_overdue(new QTimer(this))
{
    m_overdue->setSingleShot(true);
    connect(m_overdue, &QTimer::timeout, this, &FallbackHotKeyBackend::handleOverdue);
    choose(std::move(choosing));
}

void FallbackHotKeyBackend::choose(QCoro::Task<QList<Make>> choosing)
{
    // Each learning bumps the generation, so a result from a learning that chooseAgain() has
    // superseded is ignored.
    const int generation = ++m_generation;
    QCoro::connect(std::move(choosing), this, [this, generation](QList<Make> makes) {
        if (generation == m_generation) {
            chosen(std::move(makes));
        }
    });
}

void FallbackHotKeyBackend::chooseAgain(QCoro::Task<QList<Make>> choosing)
{
    m_overdue->stop();
    if (m_current) {
        disconnect(m_current.get(), nullptr, this, nullptr);
        m_current->unregisterAll();
        m_current.release()->deleteLater();
    }
    m_makes.clear();
    m_bound.clear();
    m_choosing = true;
    // Everything asked for is wanted again, including names refused or dropped before.
    // Registrations arriving meanwhile just wait, because m_choosing is set.
    m_wanted = m_asked;
    choose(std::move(choosing));
}

bool FallbackHotKeyBackend::isBusy() const
{
    if (m_choosing) {
        return true;
    }
    // A name counts as busy only while it is still wanted and the service in use has not answered
    // it.
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        if (m_current && m_current->isWaiting(it.key())) {
            return true;
        }
    }
    return false;
}

void FallbackHotKeyBackend::signalFinished(const QString &name, bool registered)
{
    if (registered) {
        m_bound.insert(name);
    } else {
        m_bound.remove(name);
    }
    Q_EMIT registrationFinished(name, registered);
}

FallbackHotKeyBackend::~FallbackHotKeyBackend() = default;

void FallbackHotKeyBackend::chosen(QList<Make> makes)
{
    m_choosing = false;
    m_makes = std::move(makes);
    // With an empty reason and no current service, moveOn() logs nothing and just makes the first
    // service.
    fallBack({});
}

void FallbackHotKeyBackend::fallBack(const QString &why)
{
    if (moveOn(why)) {
        registerWanted();
        return;
    }
    // Nothing could be made, so every wanted name is refused. The answers are queued because
    // callers were told these names wait.
    qCInfo(lcHotKeys, "No shortcut service left in this session");
    const QList<QString> names = m_wanted.keys();
    m_wanted.clear();
    for (const QString &name : names) {
        QMetaObject::invokeMethod(
            this, [this, name] { signalFinished(name, false); }, Qt::QueuedConnection);
    }
}

bool FallbackHotKeyBackend::moveOn(const QString &why)
{
    m_overdue->stop();
    if (m_current) {
        if (m_makes.isEmpty()) {
            return false;
        }
        qCInfo(lcHotKeys).noquote() << "The shortcut service" << m_current->metaObject()->className() << why << "- trying the next one";
        disconnect(m_current.get(), nullptr, this, nullptr);
        m_current->unregisterAll();
        m_bound.clear();
        // It may be inside the very call that brought us here.
        m_current.release()->deleteLater();
    }
    while (!m_current && !m_makes.isEmpty()) {
        m_current = m_makes.takeFirst()();
    }
    if (!m_current) {
        return false;
    }
    // Activations are passed on unchanged; answers go through handleFinished() so that a refusal
    // can move on.
    connect(m_current.get(), &HotKeyBackend::activated, this, &HotKeyBackend::activated);
    connect(m_current.get(), &HotKeyBackend::registrationFinished, this, &FallbackHotKeyBackend::handleFinished);
    return true;
}

void FallbackHotKeyBackend::registerWanted()
{
    QList<std::pair<QString, bool>> answered;
    bool waiting = false;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        const bool accepted = m_current->registerHotKey(it.key(), it.value());
        // A refusal while another service is left abandons this one. fallBack() re-enters
        // registerWanted() with the next service, which starts the loop over.
        if (!accepted && !isLast()) {
            fallBack(QStringLiteral("refused a shortcut"));
            return;
        }
        if (accepted && m_current->isWaiting(it.key())) {
            waiting = true;
        } else {
            answered.append({ it.key(), accepted });
        }
    }
    // The timer only matters when there is somewhere to move on to; the last service may take as
    // long as it likes.
    if (waiting && !isLast()) {
        m_overdue->start(m_answerLimit);
    }
    for (const auto &[name, registered] : std::as_const(answered)) {
        if (!registered) {
            // A refusal reaching here comes only from the last service, so it is final.
            m_wanted.remove(name);
        }
        QMetaObject::invokeMethod(
            this, [this, name, registered] { signalFinished(name, registered); }, Qt::QueuedConnection);
    }
}

bool FallbackHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    m_wanted.insert(name, combination);
    m_asked.insert(name, combination);
    m_bound.remove(name);
    // While the services are still being learnt, the name just stays wanted; chosen() registers it
    // and answers later.
    if (m_choosing) {
        return true;
    }
    if (!m_current) {
        m_wanted.remove(name);
        return false;
    }
    if (m_current->registerHotKey(name, combination)) {
        if (!m_current->isWaiting(name)) {
            m_bound.insert(name);
        } else if (!isLast()) {
            m_overdue->start(m_answerLimit);
        }
        return true;
    }
    if (isLast()) {
        m_wanted.remove(name);
        return false;
    }
    // The name stays wanted and is registered with the next service, so true is returned as though
    // it waits.
    fallBack(QStringLiteral("refused a shortcut"));
    return true;
}

void FallbackHotKeyBackend::handleFinished(const QString &name, bool registered)
{
    if (!m_wanted.contains(name)) {
        return;
    }
    if (!registered && !isLast()) {
        fallBack(QStringLiteral("could not bind a shortcut"));
        return;
    }
    if (!registered) {
        m_wanted.remove(name);
    }
    bool anyWaiting = false;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        // The timer stops only once no wanted name waits: with two pending names, one answer keeps
        // it running.
        anyWaiting = anyWaiting || m_current->isWaiting(it.key());
    }
    if (!anyWaiting) {
        m_overdue->stop();
    }
    signalFinished(name, registered);
}

void FallbackHotKeyBackend::handleOverdue()
{
    fallBack(QStringLiteral("did not answer in %1 ms").arg(m_answerLimit.count()));
}

void FallbackHotKeyBackend::unregisterAll()
{
    // The current service is kept and only the record of names is dropped, so chooseAgain() will
    // not restore them.
    m_wanted.clear();
    m_asked.clear();
    m_bound.clear();
    m_overdue->stop();
    if (m_current) {
        m_current->unregisterAll();
    }
}

void FallbackHotKeyBackend::forgetHotKey(const QString &name)
{
    m_wanted.remove(name);
    m_asked.remove(name);
    m_bound.remove(name);
    if (m_current) {
        m_current->forgetHotKey(name);
    }
}

bool FallbackHotKeyBackend::canRegister() const
{
    // While the services are being learnt, registering counts as possible, since calls are held
    // until the services are known.
    return m_choosing || (m_current && m_current->canRegister());
}

bool FallbackHotKeyBackend::isWaiting(const QString &name) const
{
    return m_wanted.contains(name) && (m_choosing || (m_current && m_current->isWaiting(name)));
}

QString FallbackHotKeyBackend::triggerDescription(const QString &name) const
{
    return m_current ? m_current->triggerDescription(name) : QString();
}

QString FallbackHotKeyBackend::problem() const
{
    return m_current ? m_current->problem() : QString();
}
