/*
 * Checks the local model service over HTTP and keeps what it found. check() starts runCheck()
 * unless one is already running. runCheck() GETs /api/tags under a timer, picks a chat model from
 * the list, and asks /api/show for that model's capabilities only when its name or modification
 * date has changed. finishCheck() stores the result, emits the signals and resumes the coroutines
 * parked by checked(). Every open exchange is listed in m_exchanges so the destructor can cancel
 * it, and each coroutine tests isAlive() after a wait before touching any member.
 */
#include "LocalModelService.h"

#include "BoundedJson.h"
#include "HttpExchange.h"
#include "LocalModelChoice.h"

#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A list of a few thousand models still fits.
constexpr qsizetype maximumTagsSize = 8 * 1024 * 1024;
// A model's details with its template, license and parameters.
constexpr qsizetype maximumShowSize = 8 * 1024 * 1024;
// Nesting limit handed to BoundedJson::parse for /api/show answers.
constexpr int maximumDepth = 128;

// Dumps without indentation; the replace handler turns invalid UTF-8 in strings into U+FFFD
// instead of throwing.
QByteArray compact(const nlohmann::json &json)
{
    return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// True only for an object whose "capabilities" array holds the string "thinking"; a non-object, a
// missing key or non-string entries all give false.
bool listsThinking(const QByteArray &show)
{
    const nlohmann::json json = BoundedJson::parse(show, maximumDepth);
    if (!json.is_object()) {
        return false;
    }
    const auto capabilities = json.find("capabilities");
    return capabilities != json.end() && capabilities->is_array()
        && std::any_of(capabilities->begin(), capabilities->end(), [](const nlohmann::json &c) { return c.is_string() && c == "thinking"; });
}

// The body of a successful answer, or nullopt; at most `limit` bytes.
QCoro::Task<std::optional<QByteArray>> readBody(HttpExchange &exchange, qsizetype limit)
{
    // A missing head or any status but 200 gives nullopt without reading the body.
    if (!co_await exchange.waitForResponseHead() || exchange.statusCode() != 200) {
        co_return std::nullopt;
    }
    QByteArray body;
    while (const auto bytes = co_await exchange.nextBytes()) {
        exchange.progress();
        body += *bytes;
        // Tested after appending, so the body can pass the limit by at most one chunk before the
        // exchange is cancelled.
        if (body.size() > limit) {
            exchange.cancel();
            co_return std::nullopt;
        }
    }
    // Bytes that arrived before a timeout or a cut-off are still discarded.
    if (exchange.failure() != HttpExchange::Failure::none) {
        co_return std::nullopt;
    }
    co_return body;
}

HttpExchange::Request serviceRequest(const QUrl &url, const QByteArray &method, const QByteArray &body = {})
{
    HttpExchange::Request request;
    request.method = method;
    request.url = url;
    request.headers = { { "Connection", "close" } };
    if (method != "GET") {
        request.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    }
    request.body = body;
    // Nothing but the service's own address is ever reached.
    request.followRedirects = false;
    request.direct = true;
    return request;
}

}

LocalModelService::LocalModelService(const QUrl &baseUrl, const Limits &limits, QObject *parent)
    : QObject(parent), m_baseUrl(baseUrl), m_limits(limits)
{
}

LocalModelService::~LocalModelService()
{
    m_closing = true;
    // Each ends its coroutine, which sees m_closing and touches nothing.
    for (HttpExchange *exchange : std::exchange(m_exchanges, {})) {
        exchange->cancel();
    }
}

QUrl LocalModelService::url(const QString &path) const
{
    // setPath replaces the base URL's whole path and keeps its scheme, host, port and query.
    QUrl url = m_baseUrl;
    url.setPath(path);
    return url;
}

LocalModelAvailability LocalModelService::availability()
{
    // check() only starts the task, so this usually returns the previous check's answer.
    check();
    return m_availability;
}

void LocalModelService::check()
{
    // Calls made while a check runs join that check instead of starting another.
    if (m_checking) {
        return;
    }
    m_checking = true;
    // Not awaited: the task runs until its first suspension and then lives on its own; m_checking
    // is cleared only in finishCheck().
    runCheck();
}

QCoro::Task<> LocalModelService::runCheck()
{
    HttpExchange tags(serviceRequest(url(u"/api/tags"_s), "GET"), m_limits.answer);
    m_exchanges.push_back(&tags);
    // The exchange the timer cancels; it moves to the /api/show exchange later, while the same
    // timer keeps running.
    HttpExchange *running = &tags;
    bool overBound = false;
    QTimer bound;
    bound.setSingleShot(true);
    // The timer and this lambda live in the coroutine frame, so the captured references stay valid
    // for the whole check.
    QObject::connect(&bound, &QTimer::timeout, &bound, [&] {
        overBound = true;
        running->cancel();
    });
    // On connecting, the timer restarts with the answer limit. With the defaults, the connection
    // gets 300 ms, then tags and show together get 2000 ms.
    tags.setConnectedHandler([&] { bound.start(m_limits.answer); });
    bound.start(m_limits.connect);

    const std::optional<QByteArray> list = co_await readBody(tags, maximumTagsSize);
    // Resumed from the destructor's cancel: m_exchanges is already cleared and nothing here may be
    // touched.
    if (!isAlive()) {
        co_return;
    }
    std::erase(m_exchanges, &tags);
    if (!tags.hasConnected()) {
        // Refused, or no connection within the bound.
        finishCheck(unreachableAvailability(), {}, false);
        co_return;
    }
    // A body completed after the timer fired is still discarded, giving the default choice.
    const LocalModelChoice choice = list && !overBound ? LocalModelChoice::fromTags(*list) : LocalModelChoice();
    switch (choice.result) {
    case LocalModelChoice::Result::unreadable:
        finishCheck(LocalModelAvailability::otherReason, {}, false);
        co_return;
    case LocalModelChoice::Result::noChatModel:
        finishCheck(LocalModelAvailability::noModel, {}, false);
        co_return;
    case LocalModelChoice::Result::chatModel:
        break;
    }

    // Name plus date: a model pulled again under the same name has its capabilities asked again.
    const QString identity = choice.model + u'\n' + choice.modifiedAt;
    bool canThink = m_canThink;
    if (identity != m_capabilitiesOf) {
        HttpExchange show(serviceRequest(url(u"/api/show"_s), "POST", compact({ { "model", choice.model.toStdString() } })),
            m_limits.answer);
        m_exchanges.push_back(&show);
        running = &show;
        const std::optional<QByteArray> details = co_await readBody(show, maximumShowSize);
        if (!isAlive()) {
            co_return;
        }
        std::erase(m_exchanges, &show);
        // A service too old to list capabilities knows no "think" either.
        canThink = details && listsThinking(*details);
        // Only an answer that arrived is remembered, so a failed /api/show is retried on the next
        // check.
        if (details) {
            m_capabilitiesOf = identity;
        }
    }
    finishCheck(LocalModelAvailability::available, choice.model, canThink);
}

void LocalModelService::finishCheck(LocalModelAvailability availability, const QString &model, bool canThink)
{
    // The first check always counts as a change, even though it usually confirms the initial
    // "available".
    const bool changed = !m_checkedOnce || availability != m_availability;
    m_checkedOnce = true;
    m_checking = false;
    m_availability = availability;
    m_model = model;
    m_canThink = canThink;
    // Forgetting the identity makes the next successful check ask /api/show again.
    if (availability != LocalModelAvailability::available) {
        m_capabilitiesOf.clear();
    }
    Q_EMIT checkFinished();
    if (changed) {
        Q_EMIT availabilityChanged();
    }
    // Swapped out before resuming, so a waiter that awaits checked() again joins the next check
    // rather than this list.
    for (const std::coroutine_handle<> waiter : std::exchange(m_checkWaiters, {})) {
        waiter.resume();
    }
}

LocalModelAvailability LocalModelService::unreachableAvailability()
{
    // Looks up the program on the executable search path.
    return QStandardPaths::findExecutable(u"ollama"_s).isEmpty() ? LocalModelAvailability::notInstalled
                                                                 : LocalModelAvailability::notRunning;
}

void LocalModelService::prewarm()
{
    check();
    // The single-shot connection fires at the end of the running check, either the one just
    // started or one already in progress, and loads only if that check found a model.
    connect(
        this, &LocalModelService::checkFinished, this,
        [this] {
            if (m_availability == LocalModelAvailability::available) {
                load();
            }
        },
        Qt::SingleShotConnection);
}

QCoro::Task<> LocalModelService::load()
{
    // A chat without messages only loads the model. A load that takes
    // longer than the bound is given up on; closing tells the service.
    HttpExchange exchange(serviceRequest(url(u"/api/chat"_s), "POST",
                              compact({ { "model", m_model.toStdString() }, { "messages", nlohmann::json::array() } })),
        m_limits.prewarm);
    m_exchanges.push_back(&exchange);
    if (co_await exchange.waitForResponseHead()) {
        // The answer is drained and dropped; only its end matters.
        while (co_await exchange.nextBytes()) { }
    }
    // After the destructor cancelled this exchange, m_exchanges is empty and must not be touched.
    if (isAlive()) {
        std::erase(m_exchanges, &exchange);
    }
}
