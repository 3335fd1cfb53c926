/*
 * Tests the on-device provider against ScriptedOnDeviceModel, a model whose availability and
 * sequence of steps each test sets before translating. A file-level pointer hands that model to
 * every provider: init resets the model and points at it, cleanup clears the pointer, and one test
 * sets it to null to stand for a missing service. drain pulls a stream to its end and keeps every
 * element plus the final error, and run blocks on it. The checks then read what the scripted model
 * recorded (sessions, instructions, requests, options, and release or cancel flags) to see what
 * the provider asked of the model and when it let go.
 */
#include "AppleIntelligenceProvider.h"
#include "PromptBuilder.h"
#include "ScriptedOnDeviceModel.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using Step = ScriptedOnDeviceModel::Step;
using Availability = OnDeviceModel::Availability;
using ErrorKind = OnDeviceModelError::Kind;

namespace {

// The model the provider under test is handed.
OnDeviceModel *currentModel = nullptr;

// The elements in arrival order, and the stream's error; an error that stays empty means the
// stream ended normally.
struct Outcome
{
    QStringList elements;
    std::optional<StreamError> error;
};

// Takes the stream by value, so the coroutine owns it until the end. next() yields an empty
// optional once the stream stops, and error() then says whether it finished or failed.
QCoro::Task<Outcome> drain(TranslationStream stream)
{
    Outcome outcome;
    while (const auto element = co_await stream.next())
        outcome.elements.append(*element);
    outcome.error = stream.error();
    co_return outcome;
}

// waitFor spins an event loop until the task completes, so timers and queued work inside the
// provider keep running.
Outcome run(TranslationStream stream)
{
    return QCoro::waitFor(drain(std::move(stream)));
}

// Reads a single element while the caller keeps the stream, so a test can stop after the first
// element and then cancel or drop the stream.
QCoro::Task<std::optional<QString>> nextElement(TranslationStream &stream)
{
    co_return co_await stream.next();
}

// The wrapper's argument order (text, creativity, tone, direction) differs from translate's (text,
// tone, direction, creativity).
TranslationStream translate(
    const QString &text, double creativity = 0.5, Tone tone = Tone::normal, Direction direction = Direction::toHuman)
{
    // A temporary provider, as every run gets: the stream must outlive it.
    return AppleIntelligenceProvider(currentModel).translate(text, tone, direction, creativity);
}

}

class TestAppleIntelligenceProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A default-constructed model, so no script, session or availability carries over from the
        // previous test.
        m_model = ScriptedOnDeviceModel();
        currentModel = &m_model;
    }
    void cleanup() { currentModel = nullptr; }

    // Available gives no message; each of the other four availabilities maps to its own fixed
    // text.
    void availabilityMessage_data()
    {
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("available") << Availability::available << std::optional<QString>();
        QTest::newRow("device not eligible")
            << Availability::deviceNotEligible
            << std::optional(
                   u"No on-device model is installed. Install Ollama, or switch to a custom endpoint in Settings › AI Provider."_s);
        QTest::newRow("turned off") << Availability::appleIntelligenceNotEnabled
                                    << std::optional(
                                           u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s);
        QTest::newRow("not ready") << Availability::modelNotReady
                                   << std::optional(u"No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again."_s);
        QTest::newRow("other reason") << Availability::otherReason << std::optional(u"The on-device model isn’t available right now."_s);
    }
    void availabilityMessage()
    {
        QFETCH(Availability, availability);
        QFETCH(std::optional<QString>, message);
        m_model.currentAvailability = availability;
        QCOMPARE(AppleIntelligenceProvider::availabilityMessage(currentModel), message);
    }

    // The provider asks the model on each call rather than keeping an earlier answer: the message
    // disappears as soon as the model reports available.
    void availabilityIsAskedEveryTime()
    {
        m_model.currentAvailability = Availability::modelNotReady;
        QVERIFY(AppleIntelligenceProvider::availabilityMessage(currentModel));
        m_model.currentAvailability = Availability::available;
        QCOMPARE(AppleIntelligenceProvider::availabilityMessage(currentModel), std::nullopt);
    }

    // A null model is the missing-service case. The message, prewarm and a translation are each
    // called with it, and the translation ends with localModelUnavailable.
    void noServiceMeansNotEligible()
    {
        currentModel = nullptr;
        QVERIFY(AppleIntelligenceProvider::availabilityMessage(currentModel)->startsWith(u"No on-device model is installed."_s));
        AppleIntelligenceProvider::prewarm(currentModel);
        const Outcome outcome = run(translate(u"Let’s circle back."_s));
        QCOMPARE(outcome.error->translationError()->errorCase(), TranslationError::Case::localModelUnavailable);
    }

    void unavailableEndsAtOnceWithoutASession()
    {
        m_model.currentAvailability = Availability::appleIntelligenceNotEnabled;
        // The script is set but never reached: an unavailable model ends the stream before any
        // session opens.
        m_model.script = { Step::snapshot(u"Lay"_s), Step::finish() };
        const Outcome outcome = run(translate(u"Let’s circle back."_s));
        QCOMPARE(outcome.elements, QStringList());
        QCOMPARE(outcome.error,
            std::optional<StreamError>(
                TranslationError::localModelUnavailable(*AppleIntelligenceProvider::availabilityMessage(currentModel))));
        QCOMPARE(outcome.error->description(), u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s);
        AppleIntelligenceProvider::prewarm(currentModel);
        // Zero sessions after both calls shows that neither the translation nor prewarm opened
        // one.
        QCOMPARE(m_model.sessions.size(), 0);
    }

    // Prewarm opens exactly one session with the general use case, permissive guardrails and the
    // default toHuman normal instructions, warms it once, sends no request, and then releases it.
    void prewarmLoadsAndLetsGo()
    {
        AppleIntelligenceProvider::prewarm(currentModel);
        QCOMPARE(m_model.sessions.size(), 1);
        const auto &session = *m_model.sessions.first();
        QCOMPARE(session.useCase, OnDeviceModel::UseCase::general);
        QCOMPARE(session.guardrails, OnDeviceModel::Guardrails::permissiveContentTransformations);
        QCOMPARE(session.instructions, PromptBuilder::toHuman(Tone::normal));
        QCOMPARE(session.prewarmCount, 1);
        QVERIFY(session.requests.isEmpty());
        QVERIFY(session.released);
    }

    // Checks the request the model receives. Creativity 1.2 arrives unchanged as the temperature,
    // the response is capped at 400 tokens, and 6,500 input characters are cut to 6,000. The cut
    // counts user-perceived characters, so the prompt holds 12,000 code points and no accent is
    // split from its letter.
    void request()
    {
        m_model.script = { Step::finish() };
        // 6,500 user-perceived characters of two code points each.
        const QString character = u"e\u0301"_s;
        const QString text = character.repeated(6500);
        run(translate(text, 1.2, Tone::roast, Direction::toCorporate));

        QCOMPARE(m_model.sessions.size(), 1);
        const auto &session = *m_model.sessions.first();
        QCOMPARE(session.useCase, OnDeviceModel::UseCase::general);
        QCOMPARE(session.guardrails, OnDeviceModel::Guardrails::permissiveContentTransformations);
        QCOMPARE(session.instructions, PromptBuilder::systemPrompt(Direction::toCorporate, Tone::roast));
        QCOMPARE(session.requests.size(), 1);
        const auto &request = session.requests.first();
        QCOMPARE(request.prompt, u"Translate this:\n\"\"\"\n"_s + character.repeated(6000) + u"\n\"\"\""_s);
        QCOMPARE(request.options.temperature, 1.2);
        QCOMPARE(request.options.maximumResponseTokens, 400);
        // Release may come on a later turn of the event loop than the end of the stream, so the
        // check is retried.
        QTRY_VERIFY(session.released);
    }

    // Text under the limit is quoted in full between the triple quotes.
    void shortTextIsSentWhole()
    {
        m_model.script = { Step::finish() };
        run(translate(u"We need to take this offline."_s));
        QCOMPARE(m_model.sessions.first()->requests.first().prompt, u"Translate this:\n\"\"\"\nWe need to take this offline.\n\"\"\""_s);
    }

    // Two translations give two sessions, each with one request; no session is reused.
    void freshSessionForEveryTranslation()
    {
        m_model.script = { Step::snapshot(u"Fine."_s), Step::finish() };
        run(translate(u"One."_s));
        run(translate(u"Two."_s));
        QCOMPARE(m_model.sessions.size(), 2);
        QCOMPARE(m_model.sessions.at(0)->requests.size(), 1);
        QCOMPARE(m_model.sessions.at(1)->requests.size(), 1);
    }

    // Each snapshot is the whole answer so far and becomes one element unchanged; no differences
    // are computed.
    void snapshotsBecomeElements()
    {
        m_model.script = { Step::snapshot(u"Lay"_s), Step::snapshot(u"Layoffs"_s), Step::snapshot(u"Layoffs."_s), Step::finish() };
        const Outcome outcome = run(translate(u"We are rightsizing."_s));
        QCOMPARE(outcome.elements, (QStringList { u"Lay"_s, u"Layoffs"_s, u"Layoffs."_s }));
        QCOMPARE(outcome.error, std::nullopt);
    }

    // A finish with no snapshot yields no elements and no error.
    void endWithoutSnapshots()
    {
        m_model.script = { Step::finish() };
        const Outcome outcome = run(translate(u"Synergy."_s));
        QCOMPARE(outcome.elements, QStringList());
        QCOMPARE(outcome.error, std::nullopt);
    }

    // Refusal and guardrail violation both become the blocked error; generation and other errors
    // become a platform error carrying the model's text; a cancel from the model becomes a
    // cancelled error.
    void failures_data()
    {
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<StreamError>("error");
        QTest::newRow("refusal") << ErrorKind::refusal << StreamError(TranslationError::blocked());
        QTest::newRow("guardrail violation") << ErrorKind::guardrailViolation << StreamError(TranslationError::blocked());
        QTest::newRow("other generation error") << ErrorKind::generation << StreamError::platform(u"The context window is too small."_s);
        QTest::newRow("other error") << ErrorKind::other << StreamError::platform(u"The context window is too small."_s);
        QTest::newRow("cancelled by the model") << ErrorKind::cancelled << StreamError::cancelled();
    }
    void failures()
    {
        QFETCH(ErrorKind, kind);
        QFETCH(StreamError, error);
        m_model.script = { Step::snapshot(u"Lay"_s), Step::snapshot(u"Layoffs"_s), Step::fail(kind, u"The context window is too small."_s),
            Step::snapshot(u"Layoffs."_s) };
        const Outcome outcome = run(translate(u"We are rightsizing."_s));
        QCOMPARE(outcome.elements, (QStringList { u"Lay"_s, u"Layoffs"_s }));
        QCOMPARE(outcome.error, std::optional(error));
        // The response is released on failure too, possibly on a later event-loop turn.
        QTRY_VERIFY(m_model.responses.first()->released);
    }

    void serviceTextIsShownAsOneShortLine()
    {
        // Control characters followed by 1 MiB of 'x'. The expected prefix shows each control
        // character replaced by a space (the carriage return and line feed give two), and the
        // whole text cut to 300 characters.
        const QString text = u"\x1b]0;owned\x07Model\r\nfailed\x1b[2J"_s + QString(1024 * 1024, u'x');
        m_model.script = { Step::fail(ErrorKind::generation, text) };
        const Outcome outcome = run(translate(u"Text."_s));
        QVERIFY(outcome.error);
        const QString shown = outcome.error->description();
        QVERIFY2(shown.startsWith(u" ]0;owned Model  failed"_s), qPrintable(shown.left(40)));
        QCOMPARE(shown.size(), 300);
        for (const QChar c : shown) {
            QVERIFY2(c.isPrint() || c == u' ', qPrintable(QString::number(c.unicode(), 16)));
        }
    }

    // The model's own refusal text is not shown; the fixed blocked message is shown instead.
    void blockedMessage()
    {
        m_model.script = { Step::fail(ErrorKind::refusal, u"I can’t help with that."_s) };
        const Outcome outcome = run(translate(u"Text."_s));
        QCOMPARE(outcome.error->description(),
            u"The on-device model declined to translate this text. Try rephrasing, or use a different provider."_s);
    }

    // The model found out only when the response started.
    void unavailableOnceStarted()
    {
        // The step is built field by field: kind fail, no snapshot text, and an error of kind
        // unavailable that reports an availability. The shown message comes from that
        // availability; the error's text ("ignored") is not shown.
        m_model.script = { Step::snapshot(u"Lay"_s),
            { Step::Kind::fail, {}, { ErrorKind::unavailable, u"ignored"_s, Availability::appleIntelligenceNotEnabled } } };
        const Outcome outcome = run(translate(u"Text."_s));
        QCOMPARE(outcome.error,
            std::optional<StreamError>(TranslationError::localModelUnavailable(
                u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s)));
    }

    void consumerCancelStopsGeneration_data()
    {
        QTest::addColumn<bool>("dropInsteadOfCancel");
        QTest::newRow("cancel") << false;
        QTest::newRow("drop") << true;
    }
    // Covers both ways a consumer stops: an explicit cancel(), or letting the stream go out of
    // scope at the end of the block.
    void consumerCancelStopsGeneration()
    {
        QFETCH(bool, dropInsteadOfCancel);
        // A generation that goes on until it is stopped.
        for (int i = 1; i <= 50; ++i)
            m_model.script.append(Step::snapshot(u"word "_s.repeated(i)));
        {
            TranslationStream stream = translate(u"Let’s align on synergies."_s);
            QCOMPARE(QCoro::waitFor(nextElement(stream)), std::optional(u"word "_s));
            if (!dropInsteadOfCancel)
                stream.cancel();
        }
        const auto &response = *m_model.responses.first();
        // Checked at once, without retrying, so the cancel must have reached the model by the time
        // the block has ended.
        QVERIFY(response.cancelled);
        const int delivered = response.stepsDelivered;
        QTRY_VERIFY(response.released);
        QVERIFY(m_model.sessions.first()->released);
        // After 20 ms the delivered count must not have moved, and it stays below the 50 scripted
        // steps.
        QTest::qWait(20);
        QCOMPARE(response.stepsDelivered, delivered);
        QVERIFY(delivered < 50);
    }

private:
    // The model currentModel points at during each test.
    ScriptedOnDeviceModel m_model;
};

QTEST_GUILESS_MAIN(TestAppleIntelligenceProvider)
#include "tst_appleintelligenceprovider.moc"
