// Reasoning models through both providers: whatever the model thinks, in a
// block at the start of its content or in members of its own, never
// reaches what is shown.

#include "LocalModelProvider.h"
#include "LocalModelService.h"
#include "OpenAICompatibleProvider.h"
#include "SseTestServer.h"
#include "StreamedAnswer.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A piece that starts with this goes in the protocol's reasoning member
// (reasoning_content, or the local service's thinking) instead of the content.
constexpr QChar reasoningMark = u'\x01';

struct Outcome
{
    QStringList elements;
    std::optional<StreamError> error;
};

// Pulls elements until next() yields an empty optional, and only then reads error(), so the error
// tells how the stream ended.
QCoro::Task<Outcome> drain(TranslationStream stream)
{
    Outcome outcome;
    while (const auto element = co_await stream.next()) {
        outcome.elements.append(*element);
    }
    outcome.error = stream.error();
    co_return outcome;
}

// Builds a chat-completions SSE body with one data event per piece, each holding one choice delta.
// For example, "\x01Hm" becomes {"reasoning_content":"Hm"} without the mark, while "Lay" becomes
// {"content":"Lay"}. The body ends with "[DONE]".
QByteArray chatCompletionsBody(const QStringList &pieces)
{
    QByteArray body;
    for (const QString &piece : pieces) {
        const bool reasoning = piece.startsWith(reasoningMark);
        const QJsonObject delta { { reasoning ? u"reasoning_content"_s : u"content"_s, reasoning ? piece.mid(1) : piece } };
        const QJsonObject chunk { { u"choices"_s, QJsonArray { QJsonObject { { u"delta"_s, delta } } } } };
        body += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    return body + "data: [DONE]\n\n";
}

// The same pieces in the local service's line format: content or thinking goes in chatLine's
// arguments with the flag false, and a final line with an empty string and the flag true ends the
// body.
QByteArray localModelBody(const QStringList &pieces)
{
    QByteArray body;
    for (const QString &piece : pieces) {
        const bool reasoning = piece.startsWith(reasoningMark);
        body += SseTestServer::chatLine(reasoning ? QString() : piece, false, reasoning ? piece.mid(1) : QString());
    }
    return body + SseTestServer::chatLine(QString(), true);
}

// The body in writes of `size` bytes, cutting characters apart.
SseTestServer::Response inWrites(const QByteArray &body, qsizetype size)
{
    SseTestServer::Response response;
    for (qsizetype at = 0; at < body.size(); at += size) {
        response.writes.append({ {}, body.mid(at, size) });
    }
    return response;
}

}

class TestReasoningModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every row gets a new server and service. The tags answer lists one model, and the show
    // answer lists completion and thinking, so the local model is reported as able to think.
    void init()
    {
        m_server = std::make_unique<SseTestServer>();
        QVERIFY(m_server->listen());
        m_server->setAnswer("/api/tags", SseTestServer::tags({ { u"qwen3:4b"_s, u"2025-05-01T09:00:00Z"_s, u"qwen3"_s } }));
        m_server->setAnswer("/api/show", SseTestServer::show(QStringList { u"completion"_s, u"thinking"_s }));
        m_localModel = std::make_shared<LocalModelService>(QUrl(m_server->url()));
    }
    // The service is released before the server whose URL it was built with.
    void cleanup()
    {
        m_localModel.reset();
        m_server.reset();
    }

    void bothProviders_data()
    {
        QTest::addColumn<QStringList>("pieces");
        // Bytes per write: small ones cut the tags and characters apart.
        QTest::addColumn<int>("writeSize");
        // The answer shown at the end; null when it ends with the error.
        QTest::addColumn<QString>("answer");
        // A null answer marks rows whose stream must end with StreamedAnswer::reasoningOnlyError
        // instead of an answer.
        const QString reasoningOnly = QString();

        // The whitespace before the block and between it and the answer must not appear in the
        // answer "Layoffs.".
        const QString content = u" \n<think>Plain words, short.</think>\n\n \nLayoffs."_s;
        const qsizetype opening = content.indexOf(u"<think>");
        const qsizetype closing = content.indexOf(u"</think>");
        // "<think>" is 7 characters long, so the cuts 0 to 7 cover the point just before the tag,
        // every point inside it and the point just after. Here opening is 2, so a cut at 5 sends "
        // \n<th" and then "ink>…".
        for (qsizetype cut = opening; cut <= opening + 7; ++cut) {
            QTest::addRow("cut at %d of <think>", int(cut - opening)) << QStringList { content.left(cut), content.mid(cut) } << 4096
                                                                       << u"Layoffs."_s;
        }
        // "</think>" is 8 characters long, so the cuts run from 0 to 8.
        for (qsizetype cut = closing; cut <= closing + 8; ++cut) {
            QTest::addRow("cut at %d of </think>", int(cut - closing)) << QStringList { content.left(cut), content.mid(cut) } << 4096
                                                                        << u"Layoffs."_s;
        }
        // One byte per write splits the multi-byte UTF-8 sequences, which must still arrive whole,
        // in both the reasoning and the answer.
        QTest::newRow("one byte per write, characters cut apart")
            << QStringList { u"<think>Ça « marche » 🎉</think>"_s, u"\n\nÉtat: 🎉."_s } << 1 << u"État: 🎉."_s;
        // A "<thinking>" block is hidden too, even with its closing tag split between the pieces.
        QTest::newRow("long tag") << QStringList { u"<thinking>Hm.</thin"_s, u"king>Layoffs."_s } << 4096 << u"Layoffs."_s;
        QTest::newRow("block that never closes") << QStringList { u"<think>Let me see"_s, u" what they mean"_s } << 4096 << reasoningOnly;
        // Only whitespace after the block counts as no answer, so the stream ends with the
        // reasoning-only error.
        QTest::newRow("nothing after the block") << QStringList { u"<think>Hm.</think>"_s, u"\n\n"_s } << 4096 << reasoningOnly;
        QTest::newRow("reasoning members") << QStringList { reasoningMark + u"The user wants"_s, reasoningMark + u" plain words."_s,
            u"Layoffs."_s } << 4096 << u"Layoffs."_s;
        QTest::newRow("a model that cannot think") << QStringList { u"Lay"_s, u"offs."_s } << 4096 << u"Layoffs."_s;
        // Only an opening tag at the start begins a block, so a lone closing tag or a later
        // opening tag is part of the answer.
        QTest::newRow("lone closing tag is the model's own text")
            << QStringList { u"Use </think> to"_s, u" end a block."_s } << 4096 << u"Use </think> to end a block."_s;
        QTest::newRow("tag later in the answer stays") << QStringList { u"Say <think>"_s, u" aloud."_s } << 4096 << u"Say <think> aloud."_s;
        // A held-back partial tag at the end of the stream must still be shown as text.
        QTest::newRow("only the start of a tag") << QStringList { u"<thi"_s } << 4096 << u"<thi"_s;
        // A prefix that looked like a tag but turns out to be a different word is released in
        // full.
        QTest::newRow("something else in angle brackets")
            << QStringList { u"<thin"_s, u"gs> are fine."_s } << 4096 << u"<things> are fine."_s;
    }
    void bothProviders()
    {
        QFETCH(QStringList, pieces);
        QFETCH(int, writeSize);
        QFETCH(QString, answer);

        // Each enqueued response serves the request that follows it, so the chat provider and then
        // the local provider each get their own copy of the pieces.
        m_server->enqueue(inWrites(chatCompletionsBody(pieces), writeSize));
        const Outcome chat = QCoro::waitFor(
            drain(OpenAICompatibleProvider(m_server->url(u"/v1"_s), u"m"_s, QString()).translate(u"Hi"_s, Tone::normal, Direction::toHuman, 0.5)));
        m_server->enqueue(inWrites(localModelBody(pieces), writeSize));
        const Outcome local = QCoro::waitFor(drain(LocalModelProvider(m_localModel).translate(u"Hi"_s, Tone::normal, Direction::toHuman, 0.5)));

        for (const Outcome &outcome : { chat, local }) {
            // Nothing of the thinking is ever shown, not even for a moment.
            for (const QString &element : outcome.elements) {
                // If the answer is null, every element must be empty. Otherwise every element must
                // be a prefix of the final answer, so no reasoning text is ever shown, not even
                // briefly. The failing element is printed.
                QVERIFY2(answer.isNull() ? element.isEmpty() : answer.startsWith(element), qPrintable(element));
            }
            if (answer.isNull()) {
                QCOMPARE(outcome.error, std::optional(StreamedAnswer::reasoningOnlyError()));
                continue;
            }
            QCOMPARE(outcome.error, std::nullopt);
            QVERIFY(!outcome.elements.isEmpty());
            QCOMPARE(outcome.elements.last(), answer);
        }
        // The local model was told not to think.
        QCOMPARE(QJsonDocument::fromJson(m_server->requests("/api/chat").last().body).object().value(u"think"_s), QJsonValue(false));
    }

    // The limit counts what is shown: thinking longer than it is no answer
    // too long.
    void limitCountsTheShownAnswer()
    {
        // 7 + 300 + 8 = 315 characters of thinking against a limit of 100, while the 8-character
        // answer fits.
        const QString thinking = u"<think>"_s + QString(300, u'x') + u"</think>"_s;
        m_server->enqueue(inWrites(chatCompletionsBody({ thinking, u"Layoffs."_s }), 4096));
        OpenAICompatibleProvider provider(m_server->url(u"/v1"_s), u"m"_s, QString());
        provider.answerLimit = 100;
        const Outcome outcome = QCoro::waitFor(drain(provider.translate(u"Hi"_s, Tone::normal, Direction::toHuman, 0.5)));
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(outcome.elements.last(), u"Layoffs."_s);
    }

private:
    std::unique_ptr<SseTestServer> m_server;
    std::shared_ptr<LocalModelService> m_localModel;
};

QTEST_GUILESS_MAIN(TestReasoningModels)
#include "tst_reasoningmodels.moc"
