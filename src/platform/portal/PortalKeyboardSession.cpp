#include "PortalKeyboardSession.h"

#include "HostRegistry.h"
#include "KeySymbols.h"
#include "PortalRequest.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPortal, "tralvento.portal")

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint keyboardDevice = 1;
// Kept until revoked, so the grant outlives this run.
constexpr uint persistUntilRevoked = 2;
constexpr uint userCancelled = 1;

}

PortalKeyboardSession::PortalKeyboardSession() : PortalKeyboardSession(QDBusConnection::sessionBus())
{
}

PortalKeyboardSession::PortalKeyboardSession(QDBusConnection bus, QString service, Timeouts timeouts, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)), m_timeouts(timeouts)
{
}

PortalKeyboardSession::~PortalKeyboardSession()
{
    if (isStarted()) {
        m_bus.send(QDBusMessage::createMethodCall(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Close")));
    }
}

QCoro::Task<PortalKeyboardSession::Outcome> PortalKeyboardSession::start()
{
    if (isStarted()) {
        co_return Outcome::started;
    }
    if (m_starting) {
        QCoro::Task<Outcome> sharing = qCoro(this, &PortalKeyboardSession::startFinished);
        const Outcome shared = co_await std::move(sharing);
        co_return shared;
    }
    m_starting = true;
    QPointer<PortalKeyboardSession> self(this);
    bool tokenSent = false;
    QCoro::Task<Outcome> starting = startSession(true, &tokenSent);
    Outcome outcome = co_await std::move(starting);
    if (!self) {
        co_return outcome;
    }
    // A stale or revoked grant: the portal may refuse the session rather
    // than ask. Forgotten, and asked for afresh.
    if (outcome == Outcome::unavailable && tokenSent) {
        qCInfo(lcPortal, "The RemoteDesktop portal refused the kept grant; asking again");
        if (storeRestoreToken) {
            storeRestoreToken({});
        }
        QCoro::Task<Outcome> again = startSession(false, &tokenSent);
        outcome = co_await std::move(again);
        if (!self) {
            co_return outcome;
        }
    }
    m_starting = false;
    Q_EMIT startFinished(outcome);
    co_return outcome;
}

void PortalKeyboardSession::probe()
{
    m_probing = true;
    QCoro::connect(portalVersion(), this, [this](uint) {
        m_probing = false;
        Q_EMIT probeAnswered();
    });
}

QCoro::Task<> PortalKeyboardSession::probed()
{
    if (m_probing) {
        // The call's own time-out ends the probe; the margin covers its reply.
        co_await qCoro(this, &PortalKeyboardSession::probeAnswered, m_timeouts.call + std::chrono::milliseconds(500));
    }
}

QCoro::Task<uint> PortalKeyboardSession::portalVersion()
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(m_service, desktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktopInterface << QStringLiteral("version");
    QDBusPendingCall call = m_bus.asyncCall(get, static_cast<int>(m_timeouts.call.count()));
    co_await qCoro(call).waitForFinished();
    if (call.isError() || call.reply().arguments().isEmpty()) {
        co_return 0u;
    }
    const uint version = call.reply().arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    m_version = version;
    co_return version;
}

QCoro::Task<PortalKeyboardSession::Outcome> PortalKeyboardSession::startSession(bool offerToken, bool *tokenSent)
{
    *tokenSent = false;
    QPointer<PortalKeyboardSession> self(this);
    QCoro::Task<uint> asking = portalVersion();
    const uint version = co_await std::move(asking);
    if (!self) {
        co_return Outcome::unavailable;
    }
    if (version == 0) {
        qCInfo(lcPortal, "No RemoteDesktop portal answers on the session bus");
        co_return Outcome::unavailable;
    }

    const auto outcomeOf = [](const std::optional<Answer> &answer, bool callFailed) {
        if (callFailed) {
            return Outcome::unavailable;
        }
        if (!answer) {
            return Outcome::noAnswer;
        }
        return answer->code == userCancelled ? Outcome::declined : Outcome::unavailable;
    };

    QCoro::Task<> registering = HostRegistry::registerWith(m_bus, m_service, m_timeouts.call);
    co_await std::move(registering);
    if (!self) {
        co_return Outcome::unavailable;
    }
    bool callFailed = false;
    QCoro::Task<std::optional<Answer>> creating = request(QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("tralvento") } }, m_timeouts.answer, &callFailed);
    const std::optional<Answer> created = co_await std::move(creating);
    if (!self) {
        co_return Outcome::unavailable;
    }
    if (!created || created->code != 0) {
        qCInfo(lcPortal, "The RemoteDesktop portal made no session");
        co_return outcomeOf(created, callFailed);
    }
    const QString session = created->results.value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty()) {
        co_return Outcome::unavailable;
    }
    m_portal = created->portal;
    m_bus.connect(m_portal, session, sessionInterface, QStringLiteral("Closed"), this, SLOT(handleSessionClosed()));

    QVariantMap selectOptions { { QStringLiteral("types"), keyboardDevice } };
    if (version >= 2) {
        selectOptions.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        const QString token = offerToken && loadRestoreToken ? loadRestoreToken() : QString();
        if (!token.isEmpty()) {
            selectOptions.insert(QStringLiteral("restore_token"), token);
            *tokenSent = true;
        }
    }
    QCoro::Task<std::optional<Answer>> selecting = request(
        QStringLiteral("SelectDevices"), { QVariant::fromValue(QDBusObjectPath(session)) }, selectOptions, m_timeouts.answer, &callFailed);
    const std::optional<Answer> selected = co_await std::move(selecting);
    if (!self) {
        co_return Outcome::unavailable;
    }
    if (!selected || selected->code != 0) {
        qCInfo(lcPortal, "The RemoteDesktop portal offered no keyboard");
        m_sessionHandle = session;
        forgetSession();
        co_return outcomeOf(selected, callFailed);
    }

    QCoro::Task<std::optional<Answer>> starting = request(
        QStringLiteral("Start"), { QVariant::fromValue(QDBusObjectPath(session)), QString() }, {}, m_timeouts.userAnswer, &callFailed);
    const std::optional<Answer> started = co_await std::move(starting);
    if (!self) {
        co_return Outcome::unavailable;
    }
    const uint devices = started ? started->results.value(QStringLiteral("devices")).toUInt() : 0;
    if (!started || started->code != 0 || (devices & keyboardDevice) == 0) {
        const Outcome outcome = started && started->code == 0 ? Outcome::unavailable : outcomeOf(started, callFailed);
        qCInfo(lcPortal, "The RemoteDesktop portal did not start a keyboard session (%s)",
            outcome == Outcome::declined       ? "declined"
                : outcome == Outcome::noAnswer ? "no answer"
                                               : "refused");
        m_sessionHandle = session;
        forgetSession();
        co_return outcome;
    }
    m_sessionHandle = session;
    const QString restoreToken = started->results.value(QStringLiteral("restore_token")).toString();
    if (!restoreToken.isEmpty() && storeRestoreToken) {
        storeRestoreToken(restoreToken);
    }
    qCInfo(lcPortal, "RemoteDesktop keyboard session started (portal version %u)", version);
    m_throwawaySent = false;
    // KWin now and then drops a keystroke sent right after a session
    // started: a moment before it is handed out.
    QTimer settling;
    settling.setSingleShot(true);
    settling.start(m_timeouts.settle);
    co_await settling;
    if (!self) {
        co_return Outcome::unavailable;
    }
    co_return Outcome::started;
}

QCoro::Task<std::optional<PortalKeyboardSession::Answer>> PortalKeyboardSession::request(
    QString method, QVariantList leading, QVariantMap options, std::chrono::milliseconds timeout, bool *callFailed)
{
    *callFailed = false;
    const QString token = QStringLiteral("tralvento%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_nextToken);
    QCoro::Task<PortalRequest::Answer> asking = PortalRequest::send(
        m_bus, m_service, remoteDesktopInterface, method, std::move(leading), std::move(options), token, { m_timeouts.call, timeout });
    const PortalRequest::Answer answer = co_await std::move(asking);
    switch (answer.status) {
    case PortalRequest::Answer::Status::failed:
        qCInfo(lcPortal, "RemoteDesktop.%s failed: %s", qPrintable(method), qPrintable(answer.error.name()));
        *callFailed = true;
        co_return std::nullopt;
    case PortalRequest::Answer::Status::noAnswer:
        qCInfo(lcPortal, "RemoteDesktop.%s: no answer within %lld ms", qPrintable(method), static_cast<long long>(timeout.count()));
        co_return std::nullopt;
    case PortalRequest::Answer::Status::answered:
        break;
    }
    co_return Answer { answer.code, answer.results, answer.portal };
}

QCoro::Task<> PortalKeyboardSession::sendThrowawayKey()
{
    if (!isStarted() || std::exchange(m_throwawaySent, true)) {
        co_return;
    }
    QPointer<PortalKeyboardSession> self(this);
    const int shift = int(KeySymbols::keysym(Qt::Key_Shift));
    notifyKeysym(shift, true);
    notifyKeysym(shift, false);
    co_await keysSent(m_timeouts.call);
    if (!self) {
        co_return;
    }
    QTimer settling;
    settling.setSingleShot(true);
    settling.start(m_timeouts.settle);
    co_await settling;
}

void PortalKeyboardSession::notifyKeysym(int keysym, bool pressed)
{
    if (!isStarted()) {
        return;
    }
    m_keyQueue.append({ keysym, pressed });
    if (!m_keyInFlight) {
        sendNextKey();
    }
}

QCoro::Task<> PortalKeyboardSession::keysSent(std::chrono::milliseconds limit)
{
    if (m_keyInFlight || !m_keyQueue.isEmpty()) {
        co_await qCoro(this, &PortalKeyboardSession::keysDrained, limit);
    }
}

void PortalKeyboardSession::sendNextKey()
{
    if (m_keyQueue.isEmpty() || !isStarted()) {
        m_keyQueue.clear();
        Q_EMIT keysDrained();
        return;
    }
    const auto [keysym, pressed] = m_keyQueue.takeFirst();
    QDBusMessage message
        = QDBusMessage::createMethodCall(m_service, desktopPath, remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeysym"));
    message << QVariant::fromValue(QDBusObjectPath(m_sessionHandle)) << QVariantMap() << keysym << uint(pressed ? 1 : 0);
    m_keyInFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, static_cast<int>(m_timeouts.call.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_keyInFlight = false;
        if (watcher->isError()) {
            // No key stays held: the releases still go, the presses do not.
            qCInfo(lcPortal, "The portal did not take a key (%s); the presses after it are dropped", qPrintable(watcher->error().name()));
            m_keyQueue.removeIf([](const std::pair<int, bool> &key) { return key.second; });
        }
        sendNextKey();
    });
}

void PortalKeyboardSession::handleSessionClosed()
{
    qCInfo(lcPortal, "The desktop closed the RemoteDesktop session");
    m_bus.disconnect(m_portal, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(handleSessionClosed()));
    m_sessionHandle.clear();
    m_keyQueue.clear();
    Q_EMIT closed();
}

void PortalKeyboardSession::forgetSession()
{
    m_bus.disconnect(m_portal, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(handleSessionClosed()));
    m_bus.send(QDBusMessage::createMethodCall(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Close")));
    m_sessionHandle.clear();
    m_keyQueue.clear();
}
