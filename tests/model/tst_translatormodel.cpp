/*
 * Tests for TranslatorModel, driven through a ScriptedOwner whose queued Scripts answer provider
 * requests with timed yield, fail and finish steps, and whose ProviderJournal records each call
 * plus running and cancelled producers. init builds fresh timers, owner and model for each test;
 * cleanup waits until no producer runs, then destroys them in reverse order. The tests cover
 * several areas: output while streaming and after the answer is cleaned, error messages, the
 * slow-start flag driven by ManualTimers, and superseding and cancelling runs. They also cover
 * tone and direction changes, the creativity sent per tone, and property signals firing only on
 * real changes.
 */
#include "ManualTimers.h"
#include "QuickTry.h"
#include "ScriptedProvider.h"
#include "TranslationError.h"
#include "TranslatorModel.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

// Lets Script serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Script)

class TestTranslatorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void streamsGrowingTextThenCleansIt();
    void outcomes_data();
    void outcomes();
    void newerRunSupersedesOlder_data();
    void newerRunSupersedesOlder();
    void cancelDuringStreaming();
    void slowStart_data();
    void slowStart();
    void blankInput_data();
    void blankInput();
    void creativity_data();
    void creativity();
    void setTone_data();
    void setTone();
    void swapDirectionAfterResult();
    void swapDirectionWithoutResult_data();
    void swapDirectionWithoutResult();
    void notifiesOnlyChanges();
    void runOutlivesItsModel();

private:
    // Runs the model on `input` with one scripted answer and waits for the end.
    void translateAndWait(const QString &input, const Script &script);
    // Valid only between init and cleanup, while m_owner exists.
    const ProviderJournal &journal() const { return *m_owner->journal; }

    // Handed to the model only by slowStart; other tests never call setTimers.
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<ScriptedOwner> m_owner;
    std::unique_ptr<TranslatorModel> m_model;
};

namespace {

// The message the model is expected to show when a run ends with no usable text.
const QString emptyResponse = TranslationError::emptyResponse().errorDescription();

// Every value a signal's property took, in order.
template<typename Value>
class Recorder
{
public:
    // read is called each time the signal fires; m_context is the receiver, so the connection dies
    // with the Recorder instead of outliving the test's locals.
    template<typename Signal>
    Recorder(TranslatorModel *model, Signal signal, std::function<Value()> read)
    {
        QObject::connect(model, signal, &m_context, [this, read] { values.append(read()); });
    }
    QList<Value> values;

private:
    QObject m_context;
};

}

void TestTranslatorModel::init()
{
    m_timers = std::make_unique<ManualTimers>();
    m_owner = std::make_unique<ScriptedOwner>();
    // Every test starts in normal tone, translating toward human.
    m_model = std::make_unique<TranslatorModel>(*m_owner, Tone::normal, Direction::toHuman);
}

void TestTranslatorModel::cleanup()
{
    // No producer may outlive a test; then let cancelled runs resume and end.
    TRY_COMPARE(m_owner->journal->runningProducers, 0);
    // Gives cancelled runs time to resume from the event loop and end before the model and owner
    // are destroyed.
    QTest::qWait(20);
    m_model.reset();
    m_owner.reset();
    // The reverse of creation order, so the model is gone before the owner it was built on.
    m_timers.reset();
}

void TestTranslatorModel::translateAndWait(const QString &input, const Script &script)
{
    m_owner->scripts.append(script);
    m_model->setInput(input);
    m_model->translate(false);
    // Checked before any event is processed: translate must mark the run as going at once.
    QVERIFY(m_model->isTranslating());
    TRY_VERIFY(!m_model->isTranslating());
}

void TestTranslatorModel::streamsGrowingTextThenCleansIt()
{
    Recorder<QString> outputs(m_model.get(), &TranslatorModel::outputChanged, [this] { return m_model->output(); });
    Recorder<bool> translating(m_model.get(), &TranslatorModel::isTranslatingChanged, [this] { return m_model->isTranslating(); });
    Recorder<bool> results(m_model.get(), &TranslatorModel::hasResultChanged, [this] { return m_model->hasResult(); });

    // The input has surrounding whitespace: the provider receives it trimmed, while the model's
    // input keeps it as typed.
    translateAndWait(QStringLiteral("  We're optimising headcount.\n"),
        { ScriptStep::yield(10, QStringLiteral("\"Lay")), ScriptStep::yield(10, QStringLiteral("\"Layoff")),
            ScriptStep::yield(10, QStringLiteral("\"Layoffs.\"\n")), ScriptStep::finish(10) });

    // Each streamed element replaces the output raw, quotes and newline included; only the last
    // value, set at the end, is the cleaned text.
    QCOMPARE(outputs.values,
        QStringList({ QStringLiteral("\"Lay"), QStringLiteral("\"Layoff"), QStringLiteral("\"Layoffs.\"\n"), QStringLiteral("Layoffs.") }));
    QCOMPARE(translating.values, QList<bool>({ true, false }));
    // hasResult changes once over the whole run, not once per element.
    QCOMPARE(results.values, QList<bool>({ true }));
    QCOMPARE(m_model->errorMessage(), std::nullopt);
    QCOMPARE(m_model->input(), QStringLiteral("  We're optimising headcount.\n"));
    QCOMPARE(m_owner->makeProviderCalls, 1);
    QCOMPARE(journal().calls.size(), 1);
    const ProviderCall &call = journal().calls.constFirst();
    QCOMPARE(call.text, QStringLiteral("We're optimising headcount."));
    QCOMPARE(call.tone, Tone::normal);
    QCOMPARE(call.direction, Direction::toHuman);
}

void TestTranslatorModel::outcomes_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("output");
    QTest::addColumn<std::optional<QString>>("errorMessage");
    QTest::addColumn<bool>("hasResult");

    // There is no finish step, so running out of steps still ends the run normally; the "Human:"
    // prefix is cleaned off the last element.
    QTest::newRow("done") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::yield(10, QStringLiteral("Human: Layoffs.")) }
                          << QStringLiteral("Layoffs.") << std::optional<QString>() << true;
    QTest::newRow("no element") << Script { ScriptStep::finish(10) } << QString() << std::optional<QString>(emptyResponse) << false;
    // An empty script: the stream ends without any step or wait.
    QTest::newRow("no element, no wait") << Script {} << QString() << std::optional<QString>(emptyResponse) << false;
    // The raw text stays visible as output, but cleaning leaves nothing, so the run counts as an
    // empty response with no result.
    QTest::newRow("cleans to nothing") << Script { ScriptStep::yield(10, QStringLiteral(" Human: \" \" ")), ScriptStep::finish(10) }
                                       << QStringLiteral(" Human: \" \" ") << std::optional<QString>(emptyResponse) << false;
    // The element after the failure never shows; the partial text stays as output, but hasResult
    // is false.
    QTest::newRow("fails after two elements") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::yield(10, QStringLiteral("Layoff")), ScriptStep::fail(10, TranslationError::http(500, QStringLiteral("boom"))),
        ScriptStep::yield(10, QStringLiteral("Layoffs.")) }
                                              << QStringLiteral("Layoff")
                                              << std::optional<QString>(QStringLiteral("The AI endpoint returned HTTP 500. boom")) << false;
    QTest::newRow("platform error") << Script { ScriptStep::fail(10, StreamError::platform(QStringLiteral("Connection refused"))) }
                                    << QString() << std::optional<QString>(QStringLiteral("Connection refused")) << false;
    // A zero delay makes the failure arrive before the model's first wait.
    QTest::newRow("fails at once") << Script { ScriptStep::fail(0, TranslationError::badEndpoint()) } << QString()
                                   << std::optional<QString>(TranslationError::badEndpoint().errorDescription()) << false;
    // A cancellation the run did not ask for stops the run without a message.
    QTest::newRow("cancelled by the provider") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::fail(10, StreamError::cancelled()) }
                                               << QStringLiteral("Lay") << std::optional<QString>() << true;
}

void TestTranslatorModel::outcomes()
{
    QFETCH(Script, script);
    QFETCH(QString, output);
    QFETCH(std::optional<QString>, errorMessage);
    QFETCH(bool, hasResult);

    QSignalSpy errors(m_model.get(), &TranslatorModel::errorMessageChanged);
    translateAndWait(QStringLiteral("Per my last email"), script);

    QCOMPARE(m_model->output(), output);
    QCOMPARE(m_model->errorMessage(), errorMessage);
    QCOMPARE(m_model->errorMessageText(), errorMessage.value_or(QString()));
    QCOMPARE(m_model->hasError(), errorMessage.has_value());
    QCOMPARE(m_model->hasResult(), hasResult);
    // The error signal fires once for a failed run and never for a successful or
    // provider-cancelled one.
    QCOMPARE(errors.size(), errorMessage ? 1 : 0);
    // No row's steps take long enough to reach the slow-start delay.
    QVERIFY(!m_model->isSlowStart());
}

void TestTranslatorModel::newerRunSupersedesOlder_data()
{
    QTest::addColumn<Script>("oldScript");
    QTest::addColumn<bool>("whenOldTextShows");

    const QString old = QStringLiteral("old");
    // With whenOldTextShows false, the second run starts right after the first translate, before
    // "old" can appear; with true, it starts from outputChanged the moment "old" shows.
    QTest::newRow("in quick succession") << Script { ScriptStep::yield(10, old), ScriptStep::fail(0, TranslationError::blocked()) }
                                         << false;
    // The 100 ms gap keeps the old run streaming when it is superseded, so "old late" must be
    // dropped.
    QTest::newRow("while streaming") << Script { ScriptStep::yield(10, old), ScriptStep::yield(100, QStringLiteral("old late")),
        ScriptStep::fail(10, TranslationError::blocked()) }
                                     << true;
    // The old stream's end is already on its way when the newer run starts.
    QTest::newRow("old answer complete") << Script { ScriptStep::yield(10, old), ScriptStep::finish(0) } << true;
    // Same script as the first row, but superseded only once "old" shows, when the failure has
    // already been sent.
    QTest::newRow("old error sent") << Script { ScriptStep::yield(10, old), ScriptStep::fail(0, TranslationError::blocked()) } << true;
}

void TestTranslatorModel::newerRunSupersedesOlder()
{
    QFETCH(Script, oldScript);
    QFETCH(bool, whenOldTextShows);

    // The first run gets oldScript; the second gets "new" after 50 ms.
    m_owner->scripts = { oldScript, { ScriptStep::yield(50, QStringLiteral("new")), ScriptStep::finish(10) } };
    bool started = false;
    const auto startNewer = [&] {
        started = true;
        m_model->setInput(QStringLiteral("second"));
        m_model->translate(false);
    };
    QObject context;
    // Starts the newer run from inside the model's own outputChanged handler, re-entering
    // translate during delivery.
    connect(m_model.get(), &TranslatorModel::outputChanged, &context, [&] {
        if (whenOldTextShows && !started && m_model->output() == QStringLiteral("old")) {
            startNewer();
        }
    });
    QStringList outputs;
    QList<bool> translating;
    int errorChanges = 0;
    // Only outputs after the newer run started are recorded, and none of them may come from the
    // old run.
    connect(m_model.get(), &TranslatorModel::outputChanged, &context, [&] {
        if (started) {
            outputs.append(m_model->output());
        }
    });
    connect(m_model.get(), &TranslatorModel::isTranslatingChanged, &context, [&] {
        if (started) {
            translating.append(m_model->isTranslating());
        }
    });
    connect(m_model.get(), &TranslatorModel::errorMessageChanged, &context, [&] { ++errorChanges; });

    m_model->setInput(QStringLiteral("first"));
    m_model->translate(false);
    if (!whenOldTextShows) {
        startNewer();
    }
    TRY_VERIFY(started);
    TRY_VERIFY(!m_model->isTranslating());
    TRY_COMPARE(m_owner->journal->runningProducers, 0);
    // Extra time for any late element or end of the old stream to arrive and be ignored.
    QTest::qWait(100);

    QVERIFY2(!outputs.contains(QStringLiteral("old")) && !outputs.contains(QStringLiteral("old late")), qPrintable(outputs.join(u'|')));
    QCOMPARE(outputs.constLast(), QStringLiteral("new"));
    // Superseding does not turn isTranslating off and on again; only the newer run's end shows.
    QCOMPARE(translating, QList<bool>({ false }));
    // The old run's failure never becomes an error message.
    QCOMPARE(errorChanges, 0);
    QCOMPARE(m_model->output(), QStringLiteral("new"));
    QCOMPARE(journal().calls.constLast().text, QStringLiteral("second"));
}

void TestTranslatorModel::cancelDuringStreaming()
{
    // "Layoffs." comes 100 ms after "Lay", leaving a window to cancel while the run streams.
    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("Lay")), ScriptStep::yield(100, QStringLiteral("Layoffs.")),
        ScriptStep::fail(10, TranslationError::blocked()) } };
    int outputsAfterCancel = 0;
    int errorChanges = 0;
    bool cancelled = false;
    QObject context;
    connect(m_model.get(), &TranslatorModel::outputChanged, &context, [&] {
        if (cancelled) {
            ++outputsAfterCancel;
        } else if (m_model->output() == QStringLiteral("Lay")) {
            cancelled = true;
            m_model->cancel();
            // cancel clears the translating state synchronously, inside the output handler.
            QVERIFY(!m_model->isTranslating());
        }
    });
    connect(m_model.get(), &TranslatorModel::errorMessageChanged, &context, [&] { ++errorChanges; });
    m_model->setInput(QStringLiteral("We're optimising headcount."));
    m_model->translate(false);
    TRY_VERIFY(cancelled);

    // The producer hears of it at once and stops; nothing of the run shows afterwards.
    TRY_COMPARE(journal().cancelledProducers, 1);
    TRY_COMPARE(journal().runningProducers, 0);
    QTest::qWait(100);
    // The partial text at cancel stays as the output and counts as a result, with no error.
    QCOMPARE(m_model->output(), QStringLiteral("Lay"));
    QCOMPARE(m_model->errorMessage(), std::nullopt);
    QVERIFY(m_model->hasResult());
    QVERIFY(!m_model->isTranslating());
    QCOMPARE(outputsAfterCancel, 0);
    QCOMPARE(errorChanges, 0);
}

void TestTranslatorModel::slowStart_data()
{
    // The delay set, 0 for the model's own; the one expected; the script,
    // whose steps are either at once or not within the test; whether the run
    // is cancelled; and, before the delay is over, the text and whether the
    // run is still going.
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("expected");
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("textBefore");
    QTest::addColumn<bool>("translatingBefore");
    QTest::addColumn<bool>("slowStart");

    // A step delay so large that the step never fires within the test.
    const int never = 3600000;
    const QString a = QStringLiteral("a");
    // A delay of 0 keeps the model's own delay, expected to be 1500 ms.
    QTest::newRow("no text within the program's 1.5 s")
        << 0 << 1500 << Script { ScriptStep::yield(never, a) } << false << QString() << true << true;
    QTest::newRow("no text within the delay") << 150 << 150 << Script { ScriptStep::yield(never, a) } << false << QString() << true << true;
    QTest::newRow("first text before the delay")
        << 150 << 150 << Script { ScriptStep::yield(0, a), ScriptStep::finish(never) } << false << a << true << false;
    QTest::newRow("done at once") << 150 << 150 << Script { ScriptStep::yield(0, a), ScriptStep::finish(0) } << false << a << false
                                  << false;
    QTest::newRow("failed at once") << 150 << 150 << Script { ScriptStep::fail(0, StreamError::platform(QStringLiteral("down"))) } << false
                                    << QString() << false << false;
    QTest::newRow("empty at once") << 150 << 150 << Script { ScriptStep::finish(0) } << false << QString() << false << false;
    // Cancelled before the delay runs out, so the flag never turns on.
    QTest::newRow("cancelled") << 150 << 150 << Script { ScriptStep::yield(never, a) } << true << QString() << false << false;
}

void TestTranslatorModel::slowStart()
{
    QFETCH(int, delay);
    QFETCH(int, expected);
    QFETCH(Script, script);
    QFETCH(bool, cancelled);
    QFETCH(QString, textBefore);
    QFETCH(bool, translatingBefore);
    QFETCH(bool, slowStart);

    // ManualTimers stand in for real timers, so the delay passes only through advance() below.
    m_model->setTimers(*m_timers);
    if (delay > 0) {
        m_model->setSlowStartDelay(std::chrono::milliseconds(delay));
    }
    m_owner->scripts = { script };
    m_model->setInput(QStringLiteral("Quick sync?"));
    m_model->translate(false);
    // Waits until the model has started its slow-start timer.
    TRY_COMPARE(m_timers->started, 1);
    if (cancelled) {
        m_model->cancel();
    }
    TRY_COMPARE(m_model->output(), textBefore);
    TRY_COMPARE(m_model->isTranslating(), translatingBefore);

    // Never before the delay, and only while there is no text.
    m_timers->advance(std::chrono::milliseconds(expected - 1));
    QVERIFY(!m_model->isSlowStart());
    m_timers->advance(std::chrono::milliseconds(1));
    QCOMPARE(m_model->isSlowStart(), slowStart);
    QCOMPARE(m_model->output(), textBefore);

    // It stays until the next run begins.
    m_timers->advance(std::chrono::milliseconds(expected));
    QCOMPARE(m_model->isSlowStart(), slowStart);
    m_owner->scripts = { { ScriptStep::finish(0) } };
    m_model->translate(false);
    // The new run clears the flag synchronously inside translate.
    QVERIFY(!m_model->isSlowStart());
    TRY_VERIFY(!m_model->isTranslating());
}

void TestTranslatorModel::blankInput_data()
{
    QTest::addColumn<Script>("script");

    QTest::newRow("while streaming") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::yield(500, QStringLiteral("Layoffs.")) };
    QTest::newRow("after a failure") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::fail(10, TranslationError::blocked()) };
}

void TestTranslatorModel::blankInput()
{
    QFETCH(Script, script);

    m_owner->scripts = { script };
    m_model->setInput(QStringLiteral("Let's take this offline."));
    m_model->translate(false);
    TRY_COMPARE(m_model->output(), QStringLiteral("Lay"));
    QTest::qWait(50);
    // In the "while streaming" row the run is still going here; in "after a failure" it has ended
    // with an error.
    const bool wasTranslating = m_model->isTranslating();

    // Spaces, newline, tab and a Unicode line separator all count as blank.
    m_model->setInput(QStringLiteral(" \n\t\u2028 "));
    // Even with regenerate, blank input starts no run; it stops any running one and clears output
    // and error.
    m_model->translate(true);

    QVERIFY(!m_model->isTranslating());
    QCOMPARE(m_model->output(), QString());
    QCOMPARE(m_model->errorMessage(), std::nullopt);
    QCOMPARE(m_model->input(), QStringLiteral(" \n\t\u2028 "));
    QCOMPARE(m_owner->makeProviderCalls, 1);
    TRY_COMPARE(journal().runningProducers, 0);
    // Only a run still going gets cancelled; an ended run has no producer left.
    QCOMPARE(journal().cancelledProducers, wasTranslating ? 1 : 0);
    // Nothing from the cancelled run may show up later.
    QTest::qWait(50);
    QCOMPARE(m_model->output(), QString());
    QCOMPARE(m_model->errorMessage(), std::nullopt);
}

void TestTranslatorModel::creativity_data()
{
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<bool>("regenerate");
    QTest::addColumn<double>("creativity");

    // Tone sets the base creativity, 0.5 for shorter and normal and 0.9 for roast; regenerating
    // adds 0.3, giving 0.8 and 1.2.
    QTest::newRow("shorter") << Tone::shorter << false << 0.5;
    QTest::newRow("normal") << Tone::normal << false << 0.5;
    QTest::newRow("roast") << Tone::roast << false << 0.9;
    QTest::newRow("shorter again") << Tone::shorter << true << 0.8;
    QTest::newRow("normal again") << Tone::normal << true << 0.8;
    QTest::newRow("roast again") << Tone::roast << true << 1.2;
}

void TestTranslatorModel::creativity()
{
    QFETCH(Tone, tone);
    QFETCH(bool, regenerate);
    QFETCH(double, creativity);

    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("x")) } };
    m_model->assignTone(tone);
    m_model->setInput(QStringLiteral("No."));
    m_model->translate(regenerate);
    TRY_VERIFY(!m_model->isTranslating());

    QCOMPARE(journal().calls.size(), 1);
    // Exactly (QCOMPARE is fuzzy for doubles): the value is sent as the temperature as it is.
    const double passed = journal().calls.constFirst().creativity;
    // Prints the value with 17 significant digits when it differs.
    QVERIFY2(passed == creativity, qPrintable(QString::number(passed, 'g', 17)));
    QCOMPARE(journal().calls.constFirst().tone, tone);
}

void TestTranslatorModel::setTone_data()
{
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("toneChanges");
    QTest::addColumn<bool>("runs");

    // setTone signals only on a change, and runs only when the tone changed and the input has
    // non-blank text.
    QTest::newRow("same tone") << Tone::normal << QStringLiteral("No.") << 0 << false;
    QTest::newRow("other tone, blank input") << Tone::roast << QStringLiteral(" \n") << 1 << false;
    QTest::newRow("other tone with text") << Tone::roast << QStringLiteral("No.") << 1 << true;
}

void TestTranslatorModel::setTone()
{
    QFETCH(Tone, tone);
    QFETCH(QString, input);
    QFETCH(int, toneChanges);
    QFETCH(bool, runs);

    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("Let's park that for now.")) } };
    m_model->setInput(input);
    QSignalSpy tones(m_model.get(), &TranslatorModel::toneChanged);
    // When a run is expected, it starts synchronously inside setTone.
    m_model->setTone(tone);

    QCOMPARE(m_model->tone(), tone);
    QCOMPARE(tones.size(), toneChanges);
    QCOMPARE(m_model->isTranslating(), runs);
    TRY_VERIFY(!m_model->isTranslating());
    QCOMPARE(m_owner->makeProviderCalls, runs ? 1 : 0);
    if (runs) {
        QCOMPARE(journal().calls.constFirst().tone, tone);
        // A tone change is not a regenerate, so roast gets its base 0.9.
        QCOMPARE(journal().calls.constFirst().creativity, 0.9);
        QCOMPARE(m_model->output(), QStringLiteral("Let's park that for now."));
    }
}

void TestTranslatorModel::swapDirectionAfterResult()
{
    // The stream ends once the script runs out; the "Human:" prefix is cleaned off the output.
    translateAndWait(QStringLiteral("We're optimising headcount."), { ScriptStep::yield(10, QStringLiteral("Human: Layoffs.")) });
    QCOMPARE(m_model->output(), QStringLiteral("Layoffs."));

    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("Strategic workforce realignment.")) } };
    // With a result present, swapDirection flips the direction, moves the output into the input,
    // clears the output and starts a run at once.
    m_model->swapDirection();

    QCOMPARE(m_model->direction(), Direction::toCorporate);
    QCOMPARE(m_model->input(), QStringLiteral("Layoffs."));
    QCOMPARE(m_model->output(), QString());
    QVERIFY(m_model->isTranslating());
    TRY_VERIFY(!m_model->isTranslating());
    QCOMPARE(m_model->output(), QStringLiteral("Strategic workforce realignment."));
    QCOMPARE(journal().calls.size(), 2);
    const ProviderCall &call = journal().calls.constLast();
    QCOMPARE(call.text, QStringLiteral("Layoffs."));
    QCOMPARE(call.direction, Direction::toCorporate);
    // A swap is not a regenerate: creativity stays at the base 0.5.
    QCOMPARE(call.creativity, 0.5);
}

void TestTranslatorModel::swapDirectionWithoutResult_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("waitForEnd");

    // Partial text under an error is no result.
    QTest::newRow("after a failure") << Script { ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::fail(10, TranslationError::blocked()) }
                                     << true;
    // The only step is 200 ms away, so the run is still waiting when the swap comes.
    QTest::newRow("while waiting") << Script { ScriptStep::yield(200, QStringLiteral("Layoffs.")) } << false;
}

void TestTranslatorModel::swapDirectionWithoutResult()
{
    QFETCH(Script, script);
    QFETCH(bool, waitForEnd);

    m_owner->scripts = { script };
    m_model->setInput(QStringLiteral("We're optimising headcount."));
    m_model->translate(false);
    if (waitForEnd) {
        TRY_VERIFY(m_model->hasError());
    }
    const bool wasTranslating = m_model->isTranslating();

    // Without a result, the swap keeps the input, flips the direction and clears output and error,
    // but starts no run.
    m_model->swapDirection();

    QCOMPARE(m_model->direction(), Direction::toCorporate);
    QCOMPARE(m_model->input(), QStringLiteral("We're optimising headcount."));
    QCOMPARE(m_model->output(), QString());
    QCOMPARE(m_model->errorMessage(), std::nullopt);
    // A run in progress is neither cancelled nor restarted by the swap.
    QCOMPARE(m_model->isTranslating(), wasTranslating);
    QCOMPARE(m_owner->makeProviderCalls, 1);
    if (wasTranslating) {
        // The run under way goes on, in its own direction.
        TRY_VERIFY(!m_model->isTranslating());
        QCOMPARE(m_model->output(), QStringLiteral("Layoffs."));
        QCOMPARE(journal().calls.constFirst().direction, Direction::toHuman);
    }
}

void TestTranslatorModel::notifiesOnlyChanges()
{
    TranslatorModel &model = *m_model;
    QSignalSpy input(&model, &TranslatorModel::inputChanged);
    QSignalSpy output(&model, &TranslatorModel::outputChanged);
    QSignalSpy tone(&model, &TranslatorModel::toneChanged);
    QSignalSpy direction(&model, &TranslatorModel::directionChanged);
    QSignalSpy translating(&model, &TranslatorModel::isTranslatingChanged);
    QSignalSpy error(&model, &TranslatorModel::errorMessageChanged);
    QSignalSpy slow(&model, &TranslatorModel::isSlowStartChanged);
    QSignalSpy result(&model, &TranslatorModel::hasResultChanged);
    // This order fixes the meaning of each entry in counts(): input, output, tone, direction,
    // translating, error, slow, result.
    const QList<QSignalSpy *> spies = { &input, &output, &tone, &direction, &translating, &error, &slow, &result };
    const auto counts = [&] {
        QList<int> values;
        for (const QSignalSpy *spy : spies) {
            values.append(int(spy->size()));
        }
        return values;
    };

    // The values already held: nobody hears of it.
    model.setInput(QString());
    model.setOutput(QString());
    model.assignTone(Tone::normal);
    model.setTone(Tone::normal);
    model.setDirection(Direction::toHuman);
    model.setTranslating(false);
    model.setErrorMessage(std::nullopt);
    model.setSlowStart(false);
    QCOMPARE(counts(), QList<int>({ 0, 0, 0, 0, 0, 0, 0, 0 }));

    model.setInput(QStringLiteral("a"));
    model.setInput(QStringLiteral("a"));
    model.setOutput(QStringLiteral("b"));
    model.setOutput(QStringLiteral("b"));
    model.assignTone(Tone::roast);
    model.assignTone(Tone::roast);
    model.setDirection(Direction::toCorporate);
    model.setDirection(Direction::toCorporate);
    model.setTranslating(true);
    model.setTranslating(true);
    model.setSlowStart(true);
    model.setSlowStart(true);
    // Each repeated call is silent; the error stays untouched, and hasResult changes once along
    // the way.
    QCOMPARE(counts(), QList<int>({ 1, 1, 1, 1, 1, 0, 1, 1 }));

    // An empty message is still a message; the result disappears under it.
    model.setErrorMessage(QString());
    model.setErrorMessage(QString());
    // The error and the result change once each; hasResult turns false under the message.
    QCOMPARE(counts(), QList<int>({ 1, 1, 1, 1, 1, 1, 1, 2 }));
    QVERIFY(model.hasError());
    QVERIFY(!model.hasResult());
    // A new output under an error changes only the output, not hasResult.
    model.setOutput(QStringLiteral("c"));
    QCOMPARE(counts(), QList<int>({ 1, 2, 1, 1, 1, 1, 1, 2 }));

    // A stream repeating its text changes the output once.
    model.setErrorMessage(std::nullopt);
    output.clear();
    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("Lay")), ScriptStep::yield(10, QStringLiteral("Lay")),
        ScriptStep::yield(10, QStringLiteral("Layoffs.")) } };
    // translate empties the output first, then the repeated "Lay" does not signal again.
    model.translate(false);
    TRY_VERIFY(!model.isTranslating());
    QCOMPARE(output.size(), 3); // emptied, "Lay", "Layoffs."
}

void TestTranslatorModel::runOutlivesItsModel()
{
    m_owner->scripts = { { ScriptStep::yield(10, QStringLiteral("Lay")), ScriptStep::yield(50, QStringLiteral("Layoffs.")),
        ScriptStep::fail(10, TranslationError::blocked()) } };
    m_model->setInput(QStringLiteral("We're optimising headcount."));
    m_model->translate(false);
    TRY_COMPARE(m_model->output(), QStringLiteral("Lay"));

    // The run holds the model weakly: it reads its stream to the end and
    // leaves the deleted model alone.
    m_model.reset();
    // Not cancelled, so the producer runs through its script until it fails.
    TRY_COMPARE(journal().runningProducers, 0);
    QTest::qWait(20);
    // Destroying the model does not cancel its run.
    QCOMPARE(journal().cancelledProducers, 0);
    QCOMPARE(m_owner->makeProviderCalls, 1);
}

QTEST_GUILESS_MAIN(TestTranslatorModel)
#include "tst_translatormodel.moc"
