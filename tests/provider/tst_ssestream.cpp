#include "ChatRequest.h"
#include "ChatStreamEvent.h"
#include "SseLineSplitter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Kind = ChatStreamEvent::Kind;
Q_DECLARE_METATYPE(ChatStreamEvent::Kind)

class TestSseStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsCompleteLines_data();
    void splitsCompleteLines();
    void decodesEventLines_data();
    void decodesEventLines();
    void encodesRequests_data();
    void encodesRequests();
};

void TestSseStream::splitsCompleteLines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("line feeds") << QByteArrayList { "a\nb\n" } << QByteArrayList { "a", "b" };
    QTest::newRow("carriage returns") << QByteArrayList { "a\rb\r" } << QByteArrayList { "a", "b" };
    QTest::newRow("CRLF") << QByteArrayList { "a\r\nb\r\n" } << QByteArrayList { "a", "b" };
    QTest::newRow("CR ending one piece, LF starting the next") << QByteArrayList { "a\r", "\nb\n" } << QByteArrayList { "a", "b" };
    QTest::newRow("CR ending one piece, CR starting the next") << QByteArrayList { "a\r", "\rb\n" } << QByteArrayList { "a", "", "b" };
    QTest::newRow("LF then CR are two ends") << QByteArrayList { "a\n\rb\n" } << QByteArrayList { "a", "", "b" };
    QTest::newRow("empty lines") << QByteArrayList { "\n\r\n\r" } << QByteArrayList { "", "", "" };
    QTest::newRow("line split across pieces") << QByteArrayList { "da", "ta: x", "", "yz\n" } << QByteArrayList { "data: xyz" };
    QTest::newRow("multi-byte character split")
        << QByteArrayList { "\xE2\x82", "\xAC\xF0\x9F", "\x94\xA5\n" } << QByteArrayList { "\xE2\x82\xAC\xF0\x9F\x94\xA5" };
    QTest::newRow("unterminated last line") << QByteArrayList { "a\nb", "c" } << QByteArrayList { "a", "bc" };
    QTest::newRow("CR at the very end") << QByteArrayList { "a\r" } << QByteArrayList { "a" };
    QTest::newRow("long line in many pieces") << QByteArrayList { "x", "x", "x", "x\r", "\n", "y" } << QByteArrayList { "xxxx", "y" };
}

void TestSseStream::splitsCompleteLines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, lines);

    SseLineSplitter splitter;
    QByteArrayList taken;
    for (const QByteArray &piece : pieces) {
        splitter.append(piece);
        while (auto line = splitter.takeLine()) {
            taken.append(*line);
        }
    }
    if (auto rest = splitter.takeRest()) {
        taken.append(*rest);
    }
    QCOMPARE(taken, lines);
}

void TestSseStream::decodesEventLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");

    const QString none;
    QTest::newRow("content") << QByteArray(R"(data: {"choices":[{"delta":{"content":"Lay"}}]})") << Kind::content << u"Lay"_s;
    QTest::newRow("no blank after prefix") << QByteArray(R"(data:{"choices":[{"delta":{"content":"Lay"}}]})") << Kind::content << u"Lay"_s;
    QTest::newRow("tabs and no-break spaces around")
        << QByteArray("data:\t\xC2\xA0{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\xC2\xA0 ") << Kind::content << u"x"_s;
    QTest::newRow("other members ignored") << QByteArray(
        R"(data: {"id":"1","choices":[{"index":3,"delta":{"role":"assistant","content":"a"},"finish_reason":null}],"usage":{}})")
                                           << Kind::content << u"a"_s;
    QTest::newRow("escapes decoded") << QByteArray(R"(data: {"choices":[{"delta":{"content":"\u00e9\n\ud83d\udd25\""}}]})") << Kind::content
                                     << u"é\n🔥\""_s;
    QTest::newRow("empty content") << QByteArray(R"(data: {"choices":[{"delta":{"content":""}}]})") << Kind::content << u""_s;
    QTest::newRow("first choice only") << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})")
                                       << Kind::content << u"a"_s;

    QTest::newRow("end marker") << QByteArray("data: [DONE]") << Kind::done << none;
    QTest::newRow("end marker, no blank") << QByteArray("data:[DONE]") << Kind::done << none;
    QTest::newRow("end marker, trailing blank") << QByteArray("data: [DONE] ") << Kind::done << none;
    QTest::newRow("lowercase end marker") << QByteArray("data: [done]") << Kind::ignored << none;

    QTest::newRow("empty line") << QByteArray() << Kind::ignored << none;
    QTest::newRow("comment") << QByteArray(": keep-alive") << Kind::ignored << none;
    QTest::newRow("event field") << QByteArray("event: message") << Kind::ignored << none;
    QTest::newRow("id field") << QByteArray("id: 7") << Kind::ignored << none;
    QTest::newRow("retry field") << QByteArray("retry: 3000") << Kind::ignored << none;
    QTest::newRow("prefix not lowercase") << QByteArray(R"(Data: {"choices":[{"delta":{"content":"a"}}]})") << Kind::ignored << none;
    QTest::newRow("prefix not at the start") << QByteArray(R"( data: {"choices":[{"delta":{"content":"a"}}]})") << Kind::ignored << none;
    QTest::newRow("malformed JSON") << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}})") << Kind::ignored << none;
    QTest::newRow("not an object") << QByteArray(R"(data: ["a"])") << Kind::ignored << none;
    QTest::newRow("no choices") << QByteArray(R"(data: {"delta":{"content":"a"}})") << Kind::ignored << none;
    QTest::newRow("choices not an array") << QByteArray(R"(data: {"choices":{"delta":{"content":"a"}}})") << Kind::ignored << none;
    QTest::newRow("empty choices") << QByteArray(R"(data: {"choices":[]})") << Kind::ignored << none;
    QTest::newRow("no content") << QByteArray(R"(data: {"choices":[{"delta":{"role":"assistant"}}]})") << Kind::ignored << none;
    QTest::newRow("null content") << QByteArray(R"(data: {"choices":[{"delta":{"content":null}}]})") << Kind::ignored << none;
    QTest::newRow("content not a string") << QByteArray(R"(data: {"choices":[{"delta":{"content":5}}]})") << Kind::ignored << none;
    QTest::newRow("a later choice without delta")
        << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"index":1}]})") << Kind::ignored << none;
    QTest::newRow("a later choice with bad content")
        << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":[]}}]})") << Kind::ignored << none;
    QTest::newRow("null delta") << QByteArray(R"(data: {"choices":[{"delta":null}]})") << Kind::ignored << none;

    QTest::newRow("error with message") << QByteArray(R"(data: {"error":{"message":"model not found","code":404}})") << Kind::error
                                        << u"model not found"_s;
    QTest::newRow("error as text") << QByteArray(R"(data: {"error":"overloaded"})") << Kind::error << u"overloaded"_s;
    QTest::newRow("error without message") << QByteArray(R"(data: {"error":{"code":500}})") << Kind::error << u"{\"code\":500}"_s;
    QTest::newRow("error beside choices") << QByteArray(
        R"(data: {"error":{"message":"provider disconnected"},"choices":[{"delta":{"content":"a"}}]})")
                                          << Kind::error << u"provider disconnected"_s;
    QTest::newRow("null error") << QByteArray(R"(data: {"error":null,"choices":[{"delta":{"content":"a"}}]})") << Kind::content << u"a"_s;
}

void TestSseStream::decodesEventLines()
{
    QFETCH(QByteArray, line);
    QFETCH(Kind, kind);
    QFETCH(QString, text);

    const ChatStreamEvent event = ChatStreamEvent::fromLine(line);
    QCOMPARE(event.kind(), kind);
    QCOMPARE(event.text(), text);
}

void TestSseStream::encodesRequests_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("content");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("plain") << u"llama3.2"_s << u"Hi"_s << 0.9
                           << QByteArray(R"({"model":"llama3.2","messages":[{"role":"system","content":"S"},)"
                                         R"({"role":"user","content":"Hi"}],"temperature":0.9,"stream":true})");
    QTest::newRow("escaping") << u"a\"b\\c"_s << u"line\nnext\ttab \u0001 /é🔥"_s << 0.5
                              << QByteArray("{\"model\":\"a\\\"b\\\\c\",\"messages\":[{\"role\":\"system\",\"content\":\"S\"},"
                                            "{\"role\":\"user\",\"content\":\"line\\nnext\\ttab \\u0001 /\xC3\xA9\xF0\x9F\x94\xA5\"}],"
                                            "\"temperature\":0.5,\"stream\":true}");
    QTest::newRow("empty model, 0.8") << QString() << u"x"_s << 0.5 + 0.3
                                      << QByteArray(R"({"model":"","messages":[{"role":"system","content":"S"},)"
                                                    R"({"role":"user","content":"x"}],"temperature":0.8,"stream":true})");
    QTest::newRow("1.2") << u"m"_s << u"x"_s << 1.2
                         << QByteArray(R"({"model":"m","messages":[{"role":"system","content":"S"},)"
                                       R"({"role":"user","content":"x"}],"temperature":1.2,"stream":true})");
    QTest::newRow("a sum is sent as it is") << u"m"_s << u"x"_s << 0.1 + 0.2
                                            << QByteArray(
                                                   R"({"model":"m","messages":[{"role":"system","content":"S"},)"
                                                   R"({"role":"user","content":"x"}],"temperature":0.30000000000000004,"stream":true})");
}

void TestSseStream::encodesRequests()
{
    QFETCH(QString, model);
    QFETCH(QString, content);
    QFETCH(double, temperature);
    QFETCH(QByteArray, json);

    const ChatRequest request {
        .model = model,
        .messages = { { u"system"_s, u"S"_s }, { u"user"_s, content } },
        .temperature = temperature,
    };
    QCOMPARE(request.toJson(), json);
}

QTEST_GUILESS_MAIN(TestSseStream)
#include "tst_ssestream.moc"
