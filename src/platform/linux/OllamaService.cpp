/*
 * Checks the local service by fetching /api/tags and choosing a chat model from the list, and
 * sends prewarm requests. check() creates one exchange and starts m_checkTimer. finishCheck() is
 * then reached through the exchange's finished(), the timer, or an oversized body, and turns the
 * outcome into an availability and a model. checked() is emitted at the end of each check, and
 * afterCheck() attaches one-shot callbacks to it; prewarm() uses one, so it only loads a model
 * that a check has just found.
 */
#include "OllamaService.h"

#include "OllamaHttpExchange.h"
#include "OllamaModelChoice.h"

#include <QStandardPaths>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

// A list of a few thousand models still fits.
constexpr qsizetype maximumTagsSize = 8 * 1024 * 1024;

}

OllamaService::OllamaService(const QUrl &baseUrl, const OllamaLimits &limits) : m_baseUrl(baseUrl), m_limits(limits)
{
    // The timer first bounds the connect and is restarted with the answer bound once connected.
    // When it fires, the check is marked failed.
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        m_checkFailed = true;
        finishCheck();
    });
}

// Exchanges still running (a check, prewarms) are children: they close
// their connections without a signal.
OllamaService::~OllamaService() = default;

QUrl OllamaService::url(const QString &path) const
{
    QUrl url = m_baseUrl;
    url.setPath(path);
    return url;
}

void OllamaService::check()
{
    // While a check is running, callers waiting on checked() are served by that same check.
    if (m_check) {
        return;
    }
    m_checkBody.clear();
    m_checkConnected = false;
    m_checkFailed = false;
    m_check = new OllamaHttpExchange(url(u"/api/tags"_s), QByteArray(), this);
    connect(m_check, &OllamaHttpExchange::connected, this, [this] {
        m_checkConnected = true;
        // With the default limits, the check gets 300 ms to connect and then 2000 ms for the whole
        // answer.
        m_checkTimer.start(m_limits.answer);
    });
    connect(m_check, &OllamaHttpExchange::received, this, [this] {
        m_checkBody += m_check->takeBody();
        // Past 8 MiB the check ends as failed instead of buffering more.
        if (m_checkBody.size() > maximumTagsSize) {
            m_checkFailed = true;
            finishCheck();
        }
    });
    connect(m_check, &OllamaHttpExchange::finished, this, &OllamaService::finishCheck);
    m_checkTimer.start(m_limits.connect);
}

void OllamaService::finishCheck()
{
    m_checkTimer.stop();
    // m_check is cleared before the abort, so a later check() can start anew. The exchange is
    // deleted later because this may run inside one of its own signals.
    OllamaHttpExchange *exchange = m_check;
    m_check = nullptr;
    exchange->abort();
    exchange->deleteLater();

    auto availability = OnDeviceAvailability::otherReason;
    QString model;
    if (!m_checkConnected) {
        // Refused, or no connection within the bound.
        availability = unreachableAvailability();
    } else if (!m_checkFailed && exchange->failure() == OllamaHttpExchange::Failure::none && exchange->status() == 200) {
        // Body bytes decoded since the last received() are still held by the exchange.
        m_checkBody += exchange->takeBody();
        const OllamaModelChoice choice = OllamaModelChoice::fromTags(m_checkBody);
        switch (choice.result) {
        case OllamaModelChoice::Result::chatModel:
            availability = OnDeviceAvailability::available;
            model = choice.model;
            break;
        case OllamaModelChoice::Result::noChatModel:
            availability = OnDeviceAvailability::modelNotReady;
            break;
        case OllamaModelChoice::Result::unreadable:
            break;
        }
    }
    m_checkBody = QByteArray();

    // The first check always counts as a change, whatever it found.
    const bool changed = !m_checkedOnce || availability != m_availability;
    m_checkedOnce = true;
    m_availability = availability;
    m_model = model;
    // Every check emits checked() first, and only a changed result emits availabilityChanged()
    // afterwards.
    Q_EMIT checked();
    if (changed) {
        Q_EMIT availabilityChanged();
    }
}

void OllamaService::afterCheck(QObject *context, std::function<void()> then)
{
    check();
    // The single-shot connection is dropped after its first call. checked() is emitted only later,
    // from finishCheck(), so `then` never runs inside this call.
    connect(this, &OllamaService::checked, context, std::move(then), Qt::SingleShotConnection);
}

OnDeviceAvailability OllamaService::unreachableAvailability()
{
    // No ollama executable on the PATH gives deviceNotEligible; an executable that is present but
    // not answering gives appleIntelligenceNotEnabled.
    return QStandardPaths::findExecutable(u"ollama"_s).isEmpty() ? OnDeviceAvailability::deviceNotEligible
                                                                 : OnDeviceAvailability::appleIntelligenceNotEnabled;
}

void OllamaService::prewarm()
{
    afterCheck(this, [this] {
        if (m_availability != OnDeviceAvailability::available) {
            return;
        }
        // A chat without messages only loads the model.
        const nlohmann::json body = { { "model", m_model.toStdString() }, { "messages", nlohmann::json::array() } };
        // The replace handler substitutes invalid UTF-8 in the model name instead of letting
        // dump() throw.
        auto *exchange = new OllamaHttpExchange(
            url(u"/api/chat"_s), QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), this);
        // The answer is taken and discarded as it arrives, so it never accumulates.
        connect(exchange, &OllamaHttpExchange::received, exchange, [exchange] { exchange->takeBody(); });
        connect(exchange, &OllamaHttpExchange::finished, exchange, &QObject::deleteLater);
        // A load that takes longer is given up on; closing tells the service.
        QTimer::singleShot(m_limits.prewarm, exchange, &QObject::deleteLater);
    });
}
