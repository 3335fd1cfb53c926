/*
 * Drives OpenAICompatibleProvider against a local SseTestServer, which plays back scripted HTTP
 * responses write by write with set delays, and checks what a TranslationStream yields. Each test
 * queues a response or sets a fallback one, builds a provider from a base URL, model and key,
 * starts a translation and reads the stream through consume. Consume runs the event loop with
 * QCoro::waitFor until next() returns nothing. The Outcome it returns pairs every element yielded,
 * each the whole answer so far, with the error left on the stream. The server also records
 * requests, connections and early closes, which tests read once the stream has ended.
 */
#include "OpenAICompatibleProvider.h"
#include "PromptBuilder.h"
#include "QuickTry.h"
#include "SseTestServer.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Ending = SseTestServer::Ending;
using Response = SseTestServer::Response;

// Lets Response travel through QTest data columns and QFETCH, which hold row values as QVariant.
Q_DECLARE_METATYPE(SseTestServer::Response)

namespace {

// The input of every translation started through translate(); requestBody uses its own text.
const QString text = u"We need more alignment."_s;

// What one stream produced: its elements in order, then the error it ended with, if any.
struct Outcome
{
    QStringList elements;
    // Set only after next() has yielded nothing more, so it holds the stream's final state; empty
    // for a clean end.
    std::optional<StreamError> error;
};

// Coroutine that pulls elements until next() gives an empty optional, then copies the stream's
// error. It needs an event loop to drive it, as consume provides.
QCoro::Task<Outcome> collect(TranslationStream &stream)
{
    Outcome outcome;
    while (auto element = co_await stream.next()) {
        outcome.elements.append(*element);
    }
    outcome.error = stream.error();
    co_return outcome;
}

// Wraps a single next() in a Task so QCoro::waitFor can drive it from a plain test function, which
// consumerStops needs to read just the first element.
QCoro::Task<std::optional<QString>> nextElement(TranslationStream &stream)
{
    co_return co_await stream.next();
}

// Reads the stream to its end. One that has not ended after ten seconds is
// cancelled, which shows up as a cancellation error.
Outcome consume(TranslationStream &stream)
{
    // The guard is a local, so it is destroyed when consume returns and can't cancel the stream
    // later; being the connection's context, it takes the connection with it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&stream] { stream.cancel(); });
    guard.start(10s);
    // waitFor spins the event loop until collect finishes, so the server's timed writes and the
    // guard's timeout can both happen while it waits.
    return QCoro::waitFor(collect(stream));
}

// Starts a translation of the shared text with normal tone, direction toHuman and creativity 0.5,
// and reads it to its end.
Outcome translate(const OpenAICompatibleProvider &provider)
{
    TranslationStream stream = provider.translate(text, Tone::normal, Direction::toHuman, 0.5);
    return consume(stream);
}

// Maps no error to an empty string, so data rows write QString() for a stream that must end
// cleanly.
QString description(const std::optional<StreamError> &error)
{
    return error ? error->description() : QString();
}

// Builds one SSE data line of a streaming chunk with content spliced in byte for byte and not
// escaped, so callers pass JSON-ready bytes, such as an escape, and add the line ending
// themselves.
QByteArray chunk(const QByteArray &content)
{
    return R"(data: {"choices":[{"delta":{"content":")" + content + R"("}}]})";
}

// Each piece a write of its own, a few milliseconds after the one before:
// over loopback, enough for the client to read them apart.
Response raw(const QByteArrayList &pieces, Ending ending = Ending::complete, std::chrono::milliseconds delay = 5ms)
{
    Response response;
    for (const QByteArray &piece : pieces) {
        response.writes.append({ delay, piece });
    }
    response.ending = ending;
    return response;
}

// Returns a value quoted and escaped as Qt's JSON writer does it: the one-element array is written
// compactly and its brackets are cut off, so for the value x the text ["x"] leaves "x", quotes
// included. requestBody builds its expected body from these pieces.
QByteArray jsonString(const QString &value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}

// Qt Test runs each private slot as a test; a slot with a _data twin runs once per row added there
// and reads the row's columns with QFETCH.
class TestOpenAICompatibleProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streams_data();
    void streams();
    void droppedConnectionFails();
    void httpErrors_data();
    void httpErrors();
    void errorBodyStopsBeingRead();
    void request_data();
    void request();
    void requestBody_data();
    void requestBody();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void httpsIsAttempted();
    void redirects_data();
    void redirects();
    void timeout_data();
    void timeout();
    void keepAlivesAreNotProgress_data();
    void keepAlivesAreNotProgress();
    void consumerStops_data();
    void consumerStops();
    void providerMayBeDroppedWhileStreaming();
    void keyNeverInErrorText_data();
    void keyNeverInErrorText();
};

// Each row scripts one SSE response and gives the elements and final error text the stream must
// produce.
void TestOpenAICompatibleProvider::streams_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QString>("error");

    // The end marker; rows without it end only with the body.
    const QByteArray done = "data: [DONE]\n\n";
    // Two deltas accumulate: first Lay, then Lay joined with offs.
    QTest::newRow("growing answer") << raw({ chunk("Lay") + "\n\n", chunk("offs.") + "\n\n", done })
                                    << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
    // CRLF line endings and a data field with no blank after the colon are accepted; the second
    // write carries an event and the end marker together.
    QTest::newRow("CRLF and no blank after the prefix") << raw({ R"(data:{"choices":[{"delta":{"content":"Lay"}}]})"
                                                                 "\r\n\r\n",
        R"(data:{"choices":[{"delta":{"content":"offs."}}]})"
        "\r\n\r\ndata:[DONE]\r\n\r\n" }) << QStringList { u"Lay"_s, u"Layoffs."_s }
                                                        << QString();
    // Cuts fall inside the field name, inside the JSON and between the CR and LF of one line
    // ending, so lines are assembled across reads before parsing.
    QTest::newRow("line, prefix and CRLF split across writes") << raw({ "da", R"(ta: {"choices":[{"delta":{"content":"La)",
        R"(y"}}]})"
        "\r",
        "\n\r\n" + chunk("offs.") + "\r", "\n\r\ndata: [DONE]\r\n" })
                                                               << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
    const QByteArray characters = chunk("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA5") + "\n\n";
    // One byte past the first byte of the first non-ASCII character, so the first write ends
    // inside that character; the row still expects every character whole.
    const qsizetype split = characters.indexOf('\xC3') + 1;
    QTest::newRow("multi-byte characters split across writes")
        << raw({ characters.left(split), characters.mid(split, 2), characters.mid(split + 2, 4), characters.mid(split + 6), done })
        << QStringList { u"é€🔥"_s } << QString();
    // Comment lines, event, id and retry fields, a capitalized Data field and a line starting with
    // a blank all yield nothing; only the one lowercase data line counts.
    QTest::newRow("comments and other fields skipped") << raw({ ": keep-alive\n\n", "event: message\nid: 1\nretry: 3000\n",
        chunk("Lay") + "\n\n", "Data: " + chunk("x") + "\n", " " + chunk("x") + "\n", done })
                                                       << QStringList { u"Lay"_s } << QString();
    // Chunks with no choice, no content or a null content add nothing and yield no element.
    QTest::newRow("empty choices, missing and null content skipped") << raw({ "data: {\"choices\":[]}\n\n",
        R"(data: {"choices":[{"delta":{"role":"assistant"}}]})"
        "\n\n",
        R"(data: {"choices":[{"delta":{"content":null}}]})"
        "\n\n",
        chunk("Lay") + "\n\n", done }) << QStringList { u"Lay"_s } << QString();
    // An empty content still yields an element, the answer unchanged: first an empty string, then
    // Lay again after Lay.
    QTest::newRow("empty content yields the answer once more")
        << raw({ chunk("") + "\n\n", chunk("Lay") + "\n\n", chunk("") + "\n\n", done }) << QStringList { u""_s, u"Lay"_s, u"Lay"_s }
        << QString();
    // The marker is matched case-sensitively: [done] is just malformed JSON, skipped like the
    // broken line after it, so offs. still arrives, and the body's plain end counts as a clean
    // finish.
    QTest::newRow("lowercase end marker and malformed JSON skipped")
        << raw({ chunk("Lay") + "\n\n", "data: [done]\n\n", "data: {\"choices\":[{\n\n", chunk("offs.") + "\n\n" })
        << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
    // The marker ends the answer even when more data follows in the same write.
    QTest::newRow("nothing after the end marker")
        << raw({ chunk("Lay") + "\n\n", done + chunk("offs.") + "\n\n" }) << QStringList { u"Lay"_s } << QString();
    // At a normal end of the body, a last line with no line ending is still parsed.
    QTest::newRow("unterminated last line") << raw({ chunk("Lay") }) << QStringList { u"Lay"_s } << QString();
    // A non-streaming reply has no data lines, so it yields nothing, and that is not reported as
    // an error.
    QTest::newRow("one plain JSON document") << raw({ R"({"choices":[{"message":{"content":"Layoffs."}}]})" }) << QStringList {}
                                             << QString();
    // An error event ends the stream with its message as the error text; the chunk after it is
    // never yielded.
    QTest::newRow("error event") << raw({ chunk("Lay") + "\n\n",
        R"(data: {"error":{"message":"model not found"}})"
        "\n\n",
        chunk("offs.") + "\n\n" })
                                 << QStringList { u"Lay"_s } << u"model not found"_s;
    // An error given as a plain string is used as the text itself.
    QTest::newRow("error event as text") << raw({ "data: {\"error\":\"overloaded\"}\n\n" }) << QStringList {} << u"overloaded"_s;

    // Hostile or broken servers.
    const QString shown = u"bad ]0;title  line [2J "_s;
    // Deep nesting still turns into error text, cut to 300 characters, which here are all opening
    // brackets.
    QTest::newRow("error nesting 100,000 arrays")
        << raw({ "data: {\"error\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}\n\n" }) << QStringList {}
        << QString(300, u'[');
    // Escape, bell, line break and the direction override each become one blank in the shown text,
    // and the megabyte of x is cut so the text is 300 characters.
    QTest::newRow("error text with escapes, line breaks and a megabyte") << raw(
        { chunk("Lay") + "\n\n", R"(data: {"error":"bad\u001b]0;title\u0007\nline\u001b[2J\u202e)" + QByteArray(1000000, 'x') + "\"}\n\n" })
                                                                         << QStringList { u"Lay"_s } << shown.leftJustified(300, u'x');
    // Two writes of 700,000 bytes with no line ending make one line of 1,400,000 bytes, over
    // 1,048,576; the server then hangs, so only the limit ends the stream before consume's guard.
    QTest::newRow("line longer than 1 MiB") << raw({ "data: " + QByteArray(700000, 'x'), QByteArray(700000, 'x') },
        Ending::hang) << QStringList {} << u"The AI endpoint sent a line longer than 1 MiB; the answer was stopped."_s;
    // Each line stays near 100,000 bytes, but with no blank line they form one event; ten lines
    // carry about 1,000,000 bytes of data, and the eleventh passes 1,048,576.
    QTest::newRow("event longer than 1 MiB over many lines") << raw(QByteArrayList(12, "data: [" + QByteArray(100000, 'x') + "\n"),
        Ending::hang) << QStringList {} << u"The AI endpoint sent an event longer than 1 MiB; the answer was stopped."_s;
    const QByteArray half(600000, 'x');
    // The first chunk makes a 600,000-character answer and is yielded; the second would make
    // 1,200,000, over 1,048,576, so nothing more is yielded and the end marker is never reached.
    QTest::newRow("answer longer than the limit")
        << raw({ chunk(half) + "\n\n", chunk(half) + "\n\n", "data: [DONE]\n\n" }) << QStringList { QString::fromLatin1(half) }
        << u"The model’s answer is longer than 1048576 characters; it was stopped there."_s;
    // Shared text for a body that ended before the answer was complete.
    const QString cutOff = u"The connection closed before the answer was complete."_s;
    Response reset = raw({ chunk("Hello") + "\n\n", chunk(" wor") + "\n\n" }, Ending::reset);
    // With close framing the body carries no length or chunks and ends only when the connection
    // closes, so a reset before the end marker must read as a cut.
    reset.framing = SseTestServer::Framing::close;
    QTest::newRow("reset, no length or chunks") << reset << QStringList { u"Hello"_s, u"Hello wor"_s } << cutOff;
    Response closed = raw({ chunk("Hello") + "\n\n" });
    closed.framing = SseTestServer::Framing::close;
    QTest::newRow("closed without end marker, no length or chunks") << closed << QStringList { u"Hello"_s } << cutOff;
    // closed already went into the previous row by value, so this change shapes only the next row:
    // with the marker written 20 ms later, the same close is a clean end.
    closed.writes.append({ 20ms, done });
    QTest::newRow("closed after the end marker, no length or chunks") << closed << QStringList { u"Hello"_s } << QString();
    // Unlike the whole unterminated line above, a last line cut inside its JSON means the body was
    // cut.
    QTest::newRow("body ends inside a JSON line")
        << raw({ chunk("Hello") + "\n\n", R"(data: {"choices":[{"delta":{"content":" wor)" }) << QStringList { u"Hello"_s } << cutOff;
    Response shortLength = raw({ chunk("Hello") + "\n\n" }, Ending::drop);
    // The head announces 1000 bytes, far more than the one event sent before the connection drops.
    shortLength.head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 1000\r\n\r\n";
    QTest::newRow("connection closed before the announced length") << shortLength << QStringList { u"Hello"_s } << cutOff;
    Response interim = raw({ chunk("Lay") + "\n\n", done });
    // 100 and 103 interim responses come before the real head and must be skipped.
    interim.preamble = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    QTest::newRow("interim responses before the head") << interim << QStringList { u"Lay"_s } << QString();
    // A leading UTF-8 byte-order mark must not spoil the first field name.
    QTest::newRow("byte-order mark before the first event")
        << raw({ "\xEF\xBB\xBF" + chunk("Lay") + "\n\n", done }) << QStringList { u"Lay"_s } << QString();
    // The two data lines of one event are joined into one JSON document, which parses only as a
    // whole.
    QTest::newRow("event data over several lines")
        << raw({ "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"Lay\"}}]}\n\n", chunk("offs.") + "\n\n", done })
        << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
    // Each of the two bad bytes becomes one U+FFFD, and the escaped lone surrogate becomes one
    // too; the answer still grows as usual.
    QTest::newRow("invalid UTF-8 and an unpaired surrogate in a string")
        << raw({ chunk("L\xFF\xC3y") + "\n\n", chunk("\\ud800.") + "\n\n", done })
        << QStringList { u"L\uFFFD\uFFFDy"_s, u"L\uFFFD\uFFFDy\uFFFD."_s } << QString();
}

void TestOpenAICompatibleProvider::streams()
{
    QFETCH(Response, response);
    QFETCH(QStringList, elements);
    QFETCH(QString, error);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);

    // Base URL ending in /v1 and no key; the provider is a temporary that lives until translate
    // returns.
    const Outcome outcome = translate(OpenAICompatibleProvider(server.url(u"/v1"_s), u"m"_s, QString()));
    QCOMPARE(outcome.elements, elements);
    QCOMPARE(description(outcome.error), error);
}

// With Ending::drop under the default framing the error is of platform kind and its wording is not
// pinned, unlike the cut-off rows of streams.
void TestOpenAICompatibleProvider::droppedConnectionFails()
{
    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(raw({ chunk("Lay") + "\n\n" }, Ending::drop));

    const Outcome outcome = translate(OpenAICompatibleProvider(server.url(u"/v1"_s), u"m"_s, QString()));
    QCOMPARE(outcome.elements, QStringList { u"Lay"_s });
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), StreamError::Kind::platform);
    QVERIFY(!outcome.error->description().isEmpty());
}

// Each row is an error status with a body; the error text is the status followed by an excerpt of
// the body.
void TestOpenAICompatibleProvider::httpErrors_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QString>("message");

    const QString prefix = u"The AI endpoint returned HTTP "_s;
    // Line breaks in the body are removed, not turned into blanks, so the two lines run together.
    QTest::newRow("401, two lines") << SseTestServer::status(401, "bad\nkey") << prefix + u"401. badkey"_s;
    QTest::newRow("404, CRLF lines") << SseTestServer::status(404, "not\r\nfound\r\n") << prefix + u"404. notfound"_s;
    // An empty body still leaves the period and blank after the status.
    QTest::newRow("500, empty body") << SseTestServer::status(500, {}) << prefix + u"500. "_s;
    // The excerpt is cut at 300 characters.
    QTest::newRow("500, 1,000 characters on one line")
        << SseTestServer::status(500, QByteArray(1000, 'x')) << prefix + u"500. "_s + QString(300, u'x');
    // The expected excerpt keeps 300 of the 400 repeats whole, the same count as the 300 x above,
    // with none split.
    QTest::newRow("503, cut at whole characters")
        << SseTestServer::status(503, QString(u"👍🏽"_s.repeated(400)).toUtf8()) << prefix + u"503. "_s + u"👍🏽"_s.repeated(300);
    // A 401 carrying an authentication challenge still reports status and body like any other.
    Response challenge = SseTestServer::status(401, "Authorization Required");
    challenge.headers.append({ QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"api\"") });
    QTest::newRow("401 with a challenge") << challenge << prefix + u"401. Authorization Required"_s;
    // A raw response given an error status: its body comes in three writes with the CR and LF of
    // one line apart, and still reads as one excerpt with the break removed.
    Response streamed = raw({ "first ", "line\r", "\nsecond" });
    streamed.status = 400;
    QTest::newRow("400, streamed in pieces") << streamed << prefix + u"400. first linesecond"_s;
    // Escape, bell and tab each become a blank, and so does the direction override, as in the SSE
    // error rows.
    QTest::newRow("400, escapes and control characters")
        << SseTestServer::status(400, "bad\x1b]0;title\x07\tkey\x1b[2J\xE2\x80\xAE!") << prefix + u"400. bad ]0;title  key [2J !"_s;
    // A body that never ends, on one line: only its start is read.
    Response endless = raw(QByteArrayList(100, QByteArray(64 * 1024, 'x')), Ending::hang, 5ms);
    endless.status = 500;
    // Its 6,553,600 bytes never end; getting this HTTP error instead of consume's cancellation
    // shows the client stopped reading.
    QTest::newRow("500, one endless line") << endless << prefix + u"500. "_s + QString(300, u'x');
}

void TestOpenAICompatibleProvider::httpErrors()
{
    QFETCH(Response, response);
    QFETCH(QString, message);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);

    const Outcome outcome = translate(OpenAICompatibleProvider(server.url(u"/v1"_s), u"m"_s, u"sk-test-0001"_s));
    QVERIFY(outcome.elements.isEmpty());
    QVERIFY(outcome.error);
    // Error statuses are errors of kind translation, and no element is yielded before them.
    QCOMPARE(outcome.error->kind(), StreamError::Kind::translation);
    QCOMPARE(outcome.error->description(), message);
}

void TestOpenAICompatibleProvider::errorBodyStopsBeingRead()
{
    // Two hundred short lines, slowly: a client that stops reading once it
    // has enough closes the connection while they are still being sent.
    Response response = raw(QByteArrayList(200, "0123456789\n"), Ending::hang, 5ms);
    response.status = 500;
    response.framing = SseTestServer::Framing::length;
    qsizetype written = 0;
    // Called with each write's index before that write, so written counts the writes begun.
    response.beforeWrite = [&written](qsizetype index) { written = index + 1; };
    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    qsizetype writtenWhenClosed = -1;
    // Freezes the count at the moment the client hung up.
    connect(&server, &SseTestServer::clientClosedEarly, this, [&] { writtenWhenClosed = written; });

    const Outcome outcome = translate(OpenAICompatibleProvider(server.url(u"/v1"_s), u"m"_s, QString()));
    // The 300-character excerpt is 30 lines with their breaks removed, so about 30 of the 200
    // writes are enough.
    QCOMPARE(description(outcome.error), u"The AI endpoint returned HTTP 500. "_s + u"0123456789"_s.repeated(30));
    // The close may be reported after the stream ends, so the test waits for it.
    TRY_VERIFY_WITH_TIMEOUT(writtenWhenClosed != -1, 5000);
    // Fewer than 200 writes means the client closed while the announced body was still coming.
    QCOMPARE_LT(writtenWhenClosed, 200);
}

// %1 stands for the server's URL; a null authorization means no header at all.
void TestOpenAICompatibleProvider::request_data()
{
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("authorization");

    // Surrounding blanks, the line break and extra trailing slashes are trimmed before the
    // endpoint path is added.
    QTest::newRow("blanks and trailing slashes") << u" %1/v1/// \n"_s << QString() << QByteArray("/v1/chat/completions") << QByteArray();
    // Without a path the endpoint sits at the root, and a key gives a Bearer header.
    QTest::newRow("no path") << u"%1"_s << u"sk-test"_s << QByteArray("/chat/completions") << QByteArray("Bearer sk-test");
    QTest::newRow("root path") << u"%1/"_s << u"sk-test"_s << QByteArray("/chat/completions") << QByteArray("Bearer sk-test");
    // Outer blanks and CRLF are trimmed from the key; the blank inside stays.
    QTest::newRow("key trimmed of blanks and line breaks")
        << u"%1/v1"_s << u"  sk test \r\n"_s << QByteArray("/v1/chat/completions") << QByteArray("Bearer sk test");
    // The query follows the endpoint path unchanged, percent escape included.
    QTest::newRow("query kept") << u"%1/v1/?api-version=2024-06-01&x=a%2Fb"_s << u"sk-test"_s
                                << QByteArray("/v1/chat/completions?api-version=2024-06-01&x=a%2Fb") << QByteArray("Bearer sk-test");
}

void TestOpenAICompatibleProvider::request()
{
    QFETCH(QString, baseURL);
    QFETCH(QString, apiKey);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, authorization);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(SseTestServer::events({ u"ok"_s }));

    const Outcome outcome = translate(OpenAICompatibleProvider(QString(baseURL).replace(u"%1"_s, server.url()), u"m"_s, apiKey));
    QCOMPARE(outcome.elements, QStringList { u"ok"_s });
    QCOMPARE(server.requests().size(), 1);
    const SseTestServer::Request request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, target);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // A null expected value means the header must be absent, not merely empty.
    QCOMPARE(request.hasHeader("Authorization"), !authorization.isNull());
    QCOMPARE(request.header("Authorization"), authorization);
    // Ours are the two above; the rest is what the HTTP layer always sends.
    const QByteArrayList allowed { "host", "content-type", "content-length", "authorization", "connection", "accept-encoding",
        "accept-language", "user-agent" };
    // Names are compared lowercased, since HTTP header names ignore case.
    for (const auto &[name, value] : request.headers) {
        QVERIFY2(allowed.contains(name.toLower()), name.constData());
    }
}

// temperature is the creativity as it must appear in the JSON body.
void TestOpenAICompatibleProvider::requestBody_data()
{
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<double>("creativity");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("temperature");

    QTest::newRow("roast to human") << Tone::roast << Direction::toHuman << 0.9 << u"llama3.2"_s << QByteArray("0.9");
    QTest::newRow("shorter to corporate, regenerated")
        << Tone::shorter << Direction::toCorporate << 0.8 << u"anthropic/claude"_s << QByteArray("0.8");
    // An empty model is still sent, as an empty JSON string.
    QTest::newRow("empty model") << Tone::normal << Direction::toHuman << 0.5 << QString() << QByteArray("0.5");
}

void TestOpenAICompatibleProvider::requestBody()
{
    QFETCH(Tone, tone);
    QFETCH(Direction, direction);
    QFETCH(double, creativity);
    QFETCH(QString, model);
    QFETCH(QByteArray, temperature);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(SseTestServer::events({ u"ok"_s }));

    // A curly apostrophe, quotes and a line break make the escaping of the user message matter.
    const QString input = u"Let’s \"sync\"\non this."_s;
    TranslationStream stream = OpenAICompatibleProvider(server.url(), model, QString()).translate(input, tone, direction, creativity);
    QCOMPARE(consume(stream).elements, QStringList { u"ok"_s });

    // The body must match byte for byte: fields in this order, no blanks, strings escaped as Qt's
    // writer does, and stream set to true.
    const QByteArray expected = R"({"model":)" + jsonString(model) + R"(,"messages":[{"role":"system","content":)"
        + jsonString(PromptBuilder::systemPrompt(direction, tone)) + R"(},{"role":"user","content":)"
        + jsonString(PromptBuilder::userMessage(input)) + R"(}],"temperature":)" + temperature + R"(,"stream":true})";
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().constFirst().body, expected);
}

// %1 stands for the port alone, so rows can leave out the scheme.
void TestOpenAICompatibleProvider::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("message");

    const QString badEndpoint = TranslationError::badEndpoint().errorDescription();
    QTest::newRow("empty") << QString() << u"key"_s << badEndpoint;
    QTest::newRow("blanks and line breaks") << u" \t\n"_s << u"key"_s << badEndpoint;
    QTest::newRow("only slashes") << u"///"_s << u"key"_s << badEndpoint;
    // An address or host name with port but no scheme is refused, not guessed at.
    QTest::newRow("address and path without scheme") << u"127.0.0.1:%1/v1"_s << u"key"_s << badEndpoint;
    QTest::newRow("host name without scheme") << u"localhost:%1/v1"_s << u"key"_s << badEndpoint;
    // An ftp URL is refused; httpsIsAttempted shows that https passes.
    QTest::newRow("ftp") << u"ftp://127.0.0.1:%1/v1"_s << u"key"_s << badEndpoint;
    // A blank inside the path, or a fragment, also makes the endpoint bad.
    QTest::newRow("blank inside") << u"http://127.0.0.1:%1/v 1"_s << u"key"_s << badEndpoint;
    QTest::newRow("fragment") << u"http://127.0.0.1:%1/v1#models"_s << u"key"_s << badEndpoint;

    const QString badKey
        = u"The API key contains a line break, a control character or a non-ASCII character, which can’t be sent. Check Settings › AI Provider."_s;
    // A key with CR LF could add a header of its own; it is refused, as are escapes and non-ASCII
    // letters.
    QTest::newRow("key with a line break inside") << u"http://127.0.0.1:%1/v1"_s << u"sk-abc\r\nX-Injected: 1"_s << badKey;
    QTest::newRow("key with an escape") << u"http://127.0.0.1:%1/v1"_s << u"sk-abc\x1b[2Jdef"_s << badKey;
    QTest::newRow("key with a non-ASCII letter") << u"http://127.0.0.1:%1/v1"_s << u"sk-\u00c4bcdef"_s << badKey;
}

void TestOpenAICompatibleProvider::refusedBeforeSending()
{
    QFETCH(QString, baseURL);
    QFETCH(QString, apiKey);
    QFETCH(QString, message);

    SseTestServer server;
    QVERIFY(server.listen());
    // The fallback answers any request, so anything a refused stream sent would show up as a
    // connection or a request.
    server.setFallback(SseTestServer::events({ u"sent"_s }));

    TranslationStream stream = OpenAICompatibleProvider(QString(baseURL).replace(u"%1"_s, QString::number(server.port())), u"m"_s, apiKey)
                                   .translate(text, Tone::normal, Direction::toHuman, 0.5);
    // Decided before the event loop ran, so nothing can have been sent.
    QCOMPARE(description(stream.error()), message);
    // Read to its end, the refused stream still yields no element.
    const Outcome outcome = consume(stream);
    QVERIFY(outcome.elements.isEmpty());
    // A request of our own, answered after whatever the refused one sent.
    QCOMPARE(translate(OpenAICompatibleProvider(server.url(), u"m"_s, QString())).elements, QStringList { u"sent"_s });
    // One connection and one request, both from the valid translation above.
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), 1);
}

void TestOpenAICompatibleProvider::httpsIsAttempted()
{
    SseTestServer server;
    QVERIFY(server.listen());

    // The scheme passes; the plain server never answers the TLS handshake.
    OpenAICompatibleProvider provider(u"https://127.0.0.1:%1/v1"_s.arg(server.port()), u"m"_s, QString());
    // A short timeout ends the wait for a handshake that never comes.
    provider.timeout = 100ms;
    const Outcome outcome = translate(provider);
    QCOMPARE(description(outcome.error), u"The request timed out."_s);
    // The TCP connection was made, but no HTTP request was ever parsed from it.
    QCOMPARE(server.connectionCount(), 1);
    QVERIFY(server.requests().isEmpty());
}

// %1 is the origin's URL, %2 the other server's URL and %3 the origin's port.
void TestOpenAICompatibleProvider::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("loops");
    // Empty when the redirect is followed and the answer arrives.
    QTest::addColumn<QString>("error");

    // A redirect that keeps scheme, host and port is followed to the new path.
    QTest::newRow("same scheme, host and port") << 307 << u"%1/v2/chat/completions"_s << false << QString();
    // A redirect to another port is not followed; the redirect itself becomes the error, with its
    // empty body.
    QTest::newRow("another port") << 307 << u"%2/v1/chat/completions"_s << false << u"The AI endpoint returned HTTP 307. "_s;
    // Same port as the origin but a different host name; this too is not followed.
    QTest::newRow("another host name") << 308 << u"http://localhost:%3/v2/chat/completions"_s << false
                                       << u"The AI endpoint returned HTTP 308. "_s;
    // The origin answers every request with the same redirect, here a relative one, until the
    // limit is passed.
    QTest::newRow("302 loop") << 302 << u"/v1/chat/completions"_s << true
                              << u"The AI endpoint kept redirecting the request: more than 10 redirects (the last HTTP 302)."_s;
    QTest::newRow("307 loop") << 307 << u"%1/v1/chat/completions"_s << true
                              << u"The AI endpoint kept redirecting the request: more than 10 redirects (the last HTTP 307)."_s;
}

void TestOpenAICompatibleProvider::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(bool, loops);
    QFETCH(QString, error);

    SseTestServer origin;
    SseTestServer other;
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    Response redirect = SseTestServer::status(status, {});
    location.replace(u"%1"_s, origin.url()).replace(u"%2"_s, other.url()).replace(u"%3"_s, QString::number(origin.port()));
    redirect.headers.append({ "Location", location.toUtf8() });
    origin.enqueue(redirect);
    // Looping rows keep redirecting after the first answer; the others then answer with one event.
    origin.setFallback(loops ? redirect : SseTestServer::events({ u"Lay"_s }));
    other.setFallback(SseTestServer::events({ u"Lay"_s }));

    const Outcome outcome = translate(OpenAICompatibleProvider(origin.url(u"/v1"_s), u"m"_s, u"sk-secret"_s));
    QCOMPARE(description(outcome.error), error);
    // The other server never gets a request, so the key is never sent there.
    QVERIFY(other.requests().isEmpty());
    if (!error.isEmpty()) {
        QVERIFY(outcome.elements.isEmpty());
        // A loop makes the first request plus one per followed redirect; a refused redirect leaves
        // just the one.
        QCOMPARE(origin.requests().size(), loops ? 1 + HttpExchange::maximumRedirects : 1);
        return;
    }
    QCOMPARE(outcome.elements, QStringList { u"Lay"_s });
    QCOMPARE(origin.requests().size(), 2);
    const SseTestServer::Request second = origin.requests().at(1);
    QCOMPARE(second.method, QByteArray("POST"));
    // The followed request is still a POST, to the new path, with the same key and body.
    QCOMPARE(second.target, QByteArray("/v2/chat/completions"));
    QCOMPARE(second.header("Authorization"), QByteArray("Bearer sk-secret"));
    QCOMPARE(second.body, origin.requests().at(0).body);
}

void TestOpenAICompatibleProvider::timeout_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QString>("error");
    // Waited out in full where the server falls silent.
    QTest::addColumn<int>("timeoutMs");

    // Silence after an event keeps what was yielded and ends with the timeout error.
    QTest::newRow("silence after an event") << raw({ chunk("Lay") + "\n\n" }, Ending::hang) << QStringList { u"Lay"_s }
                                            << u"The request timed out."_s << 100;
    QTest::newRow("silence after the head") << raw({}, Ending::hang) << QStringList {} << u"The request timed out."_s << 100;
    // Longer than the timeout in all, but never silent for that long.
    QTest::newRow("data keeps arriving") << raw(
        { chunk("a") + "\n\n", chunk("b") + "\n\n", chunk("c") + "\n\n", ": ping\n\n", chunk("d") + "\n\n", "data: [DONE]\n\n" },
        Ending::hang, 60ms) << QStringList { u"a"_s, u"ab"_s, u"abc"_s, u"abcd"_s }
                                         << QString() << 200;
}

void TestOpenAICompatibleProvider::timeout()
{
    QFETCH(Response, response);
    QFETCH(QStringList, elements);
    QFETCH(QString, error);
    QFETCH(int, timeoutMs);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);

    OpenAICompatibleProvider provider(server.url(u"/v1"_s), u"m"_s, QString());
    // In the data-keeps-arriving row writes come 60 ms apart under a 200 ms limit: the longest gap
    // from one piece of the answer to the next, c to d across the ping, is 120 ms, though the
    // whole takes 360 ms.
    provider.timeout = std::chrono::milliseconds(timeoutMs);
    const Outcome outcome = translate(provider);
    QCOMPARE(outcome.elements, elements);
    QCOMPARE(description(outcome.error), error);
}

void TestOpenAICompatibleProvider::keepAlivesAreNotProgress_data()
{
    QTest::addColumn<QByteArray>("event");
    // Whether the event moves the answer on: the model's reasoning does.
    QTest::addColumn<bool>("progress");

    QTest::newRow("comment") << QByteArray(": keep-alive\n\n") << false;
    QTest::newRow("other fields") << QByteArray("event: ping\nid: 7\n\n") << false;
    // An empty content yields an element yet moves nothing on.
    QTest::newRow("empty content") << chunk("") + "\n\n" << false;
    QTest::newRow("empty delta") << QByteArray("data: {\"choices\":[{\"delta\":{}}]}\n\n") << false;
    QTest::newRow("role only") << QByteArray("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n") << false;
    QTest::newRow("null content") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n") << false;
    QTest::newRow("no choices, usage") << QByteArray("data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}\n\n") << false;
    // JSON with neither choices nor error is no progress either.
    QTest::newRow("not a chunk") << QByteArray("data: {\"id\":\"x\"}\n\n") << false;
    QTest::newRow("malformed JSON") << QByteArray("data: {\n\n") << false;
    QTest::newRow("empty reasoning") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"\",\"reasoning_content\":\"\"}}]}\n\n")
                                     << false;
    // Reasoning text counts even when content is null or empty.
    QTest::newRow("reasoning_content") << QByteArray("data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"Hm\"}}]}\n\n") << true;
    QTest::newRow("reasoning") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":null,\"reasoning\":\"Hm\"}}]}\n\n") << true;
    QTest::newRow("reasoning beside empty content")
        << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"\",\"reasoning_content\":\"Hm\"}}]}\n\n") << true;
}

void TestOpenAICompatibleProvider::keepAlivesAreNotProgress()
{
    QFETCH(QByteArray, event);
    QFETCH(bool, progress);

    // The event again and again, for twice the timeout, between two pieces
    // of the answer.
    QByteArrayList pieces { chunk("Lay") + "\n\n" };
    // Twelve events 20 ms apart span 240 ms.
    pieces += QByteArrayList(12, event);
    pieces += { chunk("offs.") + "\n\n", "data: [DONE]\n\n" };
    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(raw(pieces, Ending::complete, 20ms));

    OpenAICompatibleProvider provider(server.url(u"/v1"_s), u"m"_s, QString());
    provider.timeout = 100ms;
    const Outcome outcome = translate(provider);
    // Lay always arrives before the gap.
    QVERIFY(!outcome.elements.isEmpty());
    if (progress) {
        QCOMPARE(outcome.elements.constLast(), u"Layoffs."_s);
        QCOMPARE(description(outcome.error), QString());
        return;
    }
    // An empty piece hands the answer over again; nothing else came.
    QCOMPARE(QSet<QString>(outcome.elements.cbegin(), outcome.elements.cend()), QSet<QString> { u"Lay"_s });
    // Not the plain timeout text, since bytes kept arriving; 100 ms shows as 0.1 seconds.
    QCOMPARE(description(outcome.error), u"The AI endpoint sent nothing new for 0.1 seconds."_s);
}

// Two ways to stop reading: cancel a live stream, or destroy it.
void TestOpenAICompatibleProvider::consumerStops_data()
{
    QTest::addColumn<bool>("dropsStream");

    QTest::newRow("cancels") << false;
    QTest::newRow("drops the stream") << true;
}

void TestOpenAICompatibleProvider::consumerStops()
{
    QFETCH(bool, dropsStream);

    SseTestServer server;
    QVERIFY(server.listen());
    // Fifty events 50 ms apart, then a hang: about 2.5 s, so stopping after the first leaves the
    // server still sending.
    Response response = SseTestServer::events(QStringList(50, u"word "_s), 50ms);
    response.ending = Ending::hang;
    server.enqueue(response);
    QSignalSpy closed(&server, &SseTestServer::clientClosedEarly);

    // Held in an optional so the stream can be destroyed in the middle of the test.
    std::optional<TranslationStream> stream
        = OpenAICompatibleProvider(server.url(), u"m"_s, QString()).translate(text, Tone::normal, Direction::toHuman, 0.5);
    QCOMPARE(QCoro::waitFor(nextElement(*stream)), u"word "_s);
    if (dropsStream) {
        stream.reset();
    } else {
        stream->cancel();
        // cancel sets a cancellation error at once, before the event loop runs, and next then
        // yields nothing.
        QVERIFY(stream->error() && stream->error()->isCancellation());
        QCOMPARE(QCoro::waitFor(nextElement(*stream)), std::nullopt);
    }
    // The spy may already have caught the close; otherwise wait up to 5 s for it.
    QVERIFY(!closed.isEmpty() || closed.wait(5000));
}

void TestOpenAICompatibleProvider::providerMayBeDroppedWhileStreaming()
{
    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(SseTestServer::events({ u"Lay"_s, u"offs."_s }, 20ms));

    std::optional<OpenAICompatibleProvider> provider(std::in_place, server.url(), u"m"_s, u"key"_s);
    TranslationStream stream = provider->translate(text, Tone::normal, Direction::toHuman, 0.5);
    // The provider is destroyed before the stream is read; the stream must finish without it.
    provider.reset();
    const Outcome outcome = consume(stream);
    QCOMPARE(outcome.elements, (QStringList { u"Lay"_s, u"Layoffs."_s }));
    QCOMPARE(outcome.error, std::nullopt);
}

// Wherever the key is echoed, in status bodies or error events, it becomes [API key].
void TestOpenAICompatibleProvider::keyNeverInErrorText_data()
{
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QString>("message");

    QTest::newRow("error status") << u"sk-secret-123"_s << SseTestServer::status(401, "Incorrect API key provided: sk-secret-123.")
                                  << u"The AI endpoint returned HTTP 401. Incorrect API key provided: [API key]."_s;
    QTest::newRow("error event") << u"sk-secret-123"_s
                                 << raw({ R"(data: {"error":{"message":"key sk-secret-123 has no credit"}})"
                                          "\n\n" })
                                 << u"key [API key] has no credit"_s;
    // Slashes escaped as JSON writes them still match the key.
    QTest::newRow("echoed with escaped slashes")
        << u"sk-ab/cd/ef12"_s << SseTestServer::status(401, R"({"error":"bad key sk-ab\/cd\/ef12"})")
        << u"The AI endpoint returned HTTP 401. {\"error\":\"bad key [API key]\"}"_s;
    QTest::newRow("echoed as \\u escapes")
        << u"sk-abcdef12"_s
        << raw({ R"(data: {"error":{"message":"key {\"k\":\"\\u0073\\u006B-abcdef\\u0031\\u0032\"} unknown"}})"
                 "\n\n" })
        << u"key {\"k\":\"[API key]\"} unknown"_s;
    // Percent escapes match with hex digits in either case, %2f and %2B alike.
    QTest::newRow("echoed percent-encoded") << u"sk-ab/cd+12"_s << SseTestServer::status(400, "no such key: sk-ab%2fcd%2B12")
                                            << u"The AI endpoint returned HTTP 400. no such key: [API key]"_s;
    // Cut at 300 characters, the echo would leave the key's first half.
    QTest::newRow("echo across the excerpt's end")
        << u"sk-0123456789abcdef"_s << SseTestServer::status(401, QByteArray(290, '.') + "sk-0123456789abcdef")
        << u"The AI endpoint returned HTTP 401. "_s + QString(290, u'.') + u"[API key]"_s;
    // Local servers accept any text; a word like this is no secret.
    QTest::newRow("short key") << u"ollama"_s << SseTestServer::status(404, "ollama: model not found")
                               << u"The AI endpoint returned HTTP 404. ollama: model not found"_s;
}

void TestOpenAICompatibleProvider::keyNeverInErrorText()
{
    QFETCH(QString, apiKey);
    QFETCH(Response, response);
    QFETCH(QString, message);

    SseTestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);

    const Outcome outcome = translate(OpenAICompatibleProvider(server.url(), u"m"_s, apiKey));
    // In the row with the echo across the excerpt's end, the body is 290 dots plus the
    // 19-character key, 309 in all; the key is replaced first, so the text is 299 characters with
    // the marker whole.
    QCOMPARE(description(outcome.error), message);
}

// Runs the tests under a QCoreApplication, which gives the QCoro waits their event loop, without a
// GUI.
QTEST_GUILESS_MAIN(TestOpenAICompatibleProvider)
#include "tst_openaicompatibleprovider.moc"
