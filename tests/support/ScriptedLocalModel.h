#pragma once

#include "LocalModelService.h"
#include "SseTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>

#include <memory>

// The local model service for tests of the application: the loopback test
// server speaking the service's API, and a LocalModelService pointed at
// it. Each chat plays the script; a script without a final finish or
// failure leaves the answer generating until the client goes.
class ScriptedLocalModel
{
public:
    struct Step
    {
        enum class Kind {
            // The whole answer so far.
            snapshot,
            finish,
            fail,
        };
        Kind kind = Kind::finish;
        QString text;

        static Step snapshot(const QString &text) { return { Kind::snapshot, text }; }
        static Step finish() { return { Kind::finish, {} }; }
        static Step fail(const QString &error) { return { Kind::fail, error }; }
    };

    ScriptedLocalModel()
    {
        server.listen();
        server.setAnswer("/api/tags", SseTestServer::tags({ { QStringLiteral("llama3.2:latest"), QStringLiteral("2025-01-10T09:00:00Z"),
                                                              QStringLiteral("llama") } }));
        server.setAnswer("/api/show", SseTestServer::show(QStringList { QStringLiteral("completion") }));
        LocalModelLimits limits;
        limits.silence = std::chrono::seconds(10);
        service = std::make_shared<LocalModelService>(QUrl(server.url()), limits);
        setScript({ Step::snapshot(QStringLiteral("Plain words.")), Step::finish() });
    }

    void setScript(const QList<Step> &script)
    {
        SseTestServer::Response response;
        response.headers = { { "Content-Type", "application/x-ndjson" } };
        response.ending = SseTestServer::Ending::hang;
        QString shown;
        for (const Step &step : script) {
            switch (step.kind) {
            case Step::Kind::snapshot:
                response.writes.append({ {}, SseTestServer::chatLine(step.text.mid(shown.size())) });
                shown = step.text;
                break;
            case Step::Kind::finish:
                response.writes.append({ {}, SseTestServer::chatLine(QString(), true) });
                response.ending = SseTestServer::Ending::complete;
                break;
            case Step::Kind::fail:
                response.writes.append({ {}, QJsonDocument(QJsonObject { { QStringLiteral("error"), step.text } }).toJson(
                                                 QJsonDocument::Compact)
                        + '\n' });
                response.ending = SseTestServer::Ending::complete;
                break;
            }
        }
        server.setFallback(response);
    }

    // Makes the service answer with `availability` (available, noModel or
    // otherReason) and waits for a check to learn it.
    void setAvailability(LocalModelAvailability availability)
    {
        switch (availability) {
        case LocalModelAvailability::noModel:
            server.setAnswer("/api/tags", SseTestServer::tags({}));
            break;
        case LocalModelAvailability::otherReason:
            server.setAnswer("/api/tags", SseTestServer::status(500, "{\"error\":\"broken\"}"));
            break;
        default:
            server.setAnswer("/api/tags", SseTestServer::tags({ { QStringLiteral("llama3.2:latest"), QStringLiteral("2025-01-10T09:00:00Z"),
                                                                  QStringLiteral("llama") } }));
            break;
        }
        QSignalSpy checked(service.get(), &LocalModelService::checkFinished);
        service->check();
        checked.wait(5000);
        // A check already running asked before the change: ask again.
        if (service->lastAvailability() != availability) {
            service->check();
            checked.wait(5000);
        }
    }

    // Chats that asked for an answer, and chats without messages that only
    // load the model.
    int responses() const { return chats(false); }
    // A prewarm reaches the service after a check: waits until no more
    // arrive for a while (at most a few seconds).
    int prewarms() const
    {
        int count = chats(true);
        QDeadlineTimer settled(150);
        const QDeadlineTimer limit(3000);
        while (!settled.hasExpired() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (const int now = chats(true); now != count) {
                count = now;
                settled.setRemainingTime(150);
            }
        }
        return count;
    }

    SseTestServer server;
    std::shared_ptr<LocalModelService> service;

private:
    int chats(bool loads) const
    {
        int count = 0;
        for (const SseTestServer::Request &request : server.requests("/api/chat")) {
            const bool empty = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray().isEmpty();
            count += empty == loads ? 1 : 0;
        }
        return count;
    }
};
