/*
 * Tests the streaming layers one at a time, each with fixed inputs and expected results.
 * LineSplitter turns arbitrary byte pieces into lines, with a cap on line length and the leading
 * byte-order mark removed. ChatStreamReader turns single lines, or several data lines of one
 * event, into content, done, error, ignored or malformed events, and records how the stream ended.
 * HttpResponseParser frames a raw HTTP/1.x response into a status and a body, and its result must
 * be the same whether bytes arrive all at once or one at a time. ChatRequest is checked byte for
 * byte against the JSON it must send.
 */
#include "ChatRequest.h"
#include "ChatStreamEvent.h"
#include "ChatStreamReader.h"
#include "HttpResponseParser.h"
#include "LineSplitter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Kind = ChatStreamEvent::Kind;
using State = HttpResponseParser::State;
using Failure = HttpResponseParser::Failure;
using ReaderFailure = ChatStreamReader::Failure;
// These declarations let the enums serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(ChatStreamEvent::Kind)
Q_DECLARE_METATYPE(HttpResponseParser::State)
Q_DECLARE_METATYPE(HttpResponseParser::Failure)
Q_DECLARE_METATYPE(ChatStreamReader::Failure)

class TestSseStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsCompleteLines_data();
    void splitsCompleteLines();
    void boundsLines();
    void decodesEventLines_data();
    void decodesEventLines();
    void joinsEventData_data();
    void joinsEventData();
    void parsesResponses_data();
    void parsesResponses();
    void encodesRequests_data();
    void encodesRequests();
};

// Each row gives the byte pieces passed to append in order, and every line expected from takeLine
// plus a final takeRest.
void TestSseStream::splitsCompleteLines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("line feeds") << QByteArrayList { "a\nb\n" } << QByteArrayList { "a", "b" };
    QTest::newRow("carriage returns") << QByteArrayList { "a\rb\r" } << QByteArrayList { "a", "b" };
    QTest::newRow("CRLF") << QByteArrayList { "a\r\nb\r\n" } << QByteArrayList { "a", "b" };
    // A CR at the end of one piece followed by an LF at the start of the next is a single line
    // end, so the splitter has to remember the trailing CR across calls to append.
    QTest::newRow("CR ending one piece, LF starting the next") << QByteArrayList { "a\r", "\nb\n" } << QByteArrayList { "a", "b" };
    // Two CRs are two line ends, which gives an empty line between "a" and "b".
    QTest::newRow("CR ending one piece, CR starting the next") << QByteArrayList { "a\r", "\rb\n" } << QByteArrayList { "a", "", "b" };
    QTest::newRow("LF then CR are two ends") << QByteArrayList { "a\n\rb\n" } << QByteArrayList { "a", "", "b" };
    // The four bytes hold three ends, LF, CRLF and CR, so there are three empty lines and no
    // fourth one.
    QTest::newRow("empty lines") << QByteArrayList { "\n\r\n\r" } << QByteArrayList { "", "", "" };
    // The empty third piece must not end or change the line being built.
    QTest::newRow("line split across pieces") << QByteArrayList { "da", "ta: x", "", "yz\n" } << QByteArrayList { "data: xyz" };
    // The bytes come back exactly as sent, even when a multi-byte sequence is split between
    // pieces; no decoding happens at this layer.
    QTest::newRow("multi-byte character split")
        << QByteArrayList { "\xE2\x82", "\xAC\xF0\x9F", "\x94\xA5\n" } << QByteArrayList { "\xE2\x82\xAC\xF0\x9F\x94\xA5" };
    // A line with no terminator is only handed out by takeRest, once the input is over.
    QTest::newRow("unterminated last line") << QByteArrayList { "a\nb", "c" } << QByteArrayList { "a", "bc" };
    // A lone CR at the very end yields just "a", with no empty line after it.
    QTest::newRow("CR at the very end") << QByteArrayList { "a\r" } << QByteArrayList { "a" };
    QTest::newRow("long line in many pieces") << QByteArrayList { "x", "x", "x", "x\r", "\n", "y" } << QByteArrayList { "xxxx", "y" };
    QTest::newRow("byte-order mark dropped") << QByteArrayList { "\xEF\xBB\xBF"
                                                                 "a\n" }
                                             << QByteArrayList { "a" };
    // The mark is still recognised when it arrives one byte per piece.
    QTest::newRow("byte-order mark split across pieces") << QByteArrayList { "\xEF", "\xBB",
        "\xBF"
        "a\n" } << QByteArrayList { "a" };
    // Only a mark at the very start of the stream is dropped; later the same bytes are ordinary
    // line content.
    QTest::newRow("byte-order mark only at the start") << QByteArrayList { "a\n\xEF\xBB\xBF"
                                                                           "b\n" }
                                                       << QByteArrayList { "a",
                                                              "\xEF\xBB\xBF"
                                                              "b" };
    // Bytes that begin like the mark but then differ are kept in full, so the held-back prefix has
    // to be released.
    QTest::newRow("start of a mark that is none") << QByteArrayList { "\xEF\xBB", "x\n" } << QByteArrayList { "\xEF\xBBx" };
}

// With N = maximumLineLength, a line of exactly N bytes is accepted even when it is split across
// two appends. N + 1 bytes without an end sets overflowed, and from then on no line or rest comes
// out, even once a line end arrives.
void TestSseStream::boundsLines()
{
    const QByteArray longest(LineSplitter::maximumLineLength, 'x');

    LineSplitter fits;
    fits.append(QByteArray("a\n" + longest.first(10)));
    fits.append(QByteArray(longest.sliced(10) + "\nb"));
    QCOMPARE(fits.takeLine(), QByteArray("a"));
    QCOMPARE(fits.takeLine(), longest);
    QCOMPARE(fits.takeRest(), QByteArray("b"));
    QVERIFY(!fits.overflowed());

    // One byte more, in pieces and never ended: the splitter stops.
    LineSplitter endless;
    endless.append(QByteArray("a\n" + longest));
    QCOMPARE(endless.takeLine(), QByteArray("a"));
    // After "a", N bytes are pending with no end yet, which is still within the limit.
    QCOMPARE(endless.takeLine(), std::nullopt);
    QVERIFY(!endless.overflowed());
    endless.append("x");
    QCOMPARE(endless.takeLine(), std::nullopt);
    QVERIFY(endless.overflowed());
    // Once overflowed, even complete lines that follow stay unavailable.
    endless.append("\nb\n");
    QCOMPARE(endless.takeLine(), std::nullopt);
    QCOMPARE(endless.takeRest(), std::nullopt);

    // Overflow is judged on length alone: N + 1 bytes that do end still fail.
    LineSplitter ended;
    ended.append(QByteArray(longest + "x\n"));
    QCOMPARE(ended.takeLine(), std::nullopt);
    QVERIFY(ended.overflowed());
}

// All available lines are drained after each append, so lines come out as soon as they are
// complete, and takeRest collects any unterminated tail at the end.
void TestSseStream::splitsCompleteLines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, lines);

    LineSplitter splitter;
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

// Each row is one line given to a fresh reader, the event kind it must give, and its text, which
// is null when the kind carries none.
void TestSseStream::decodesEventLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");

    const QString none;
    QTest::newRow("content") << QByteArray(R"(data: {"choices":[{"delta":{"content":"Lay"}}]})") << Kind::content << u"Lay"_s;
    // The space after "data:" is optional.
    QTest::newRow("no blank after prefix") << QByteArray(R"(data:{"choices":[{"delta":{"content":"Lay"}}]})") << Kind::content << u"Lay"_s;
    // Tabs, ordinary spaces and the UTF-8 no-break space around the JSON are trimmed before it is
    // parsed.
    QTest::newRow("tabs and no-break spaces around")
        << QByteArray("data:\t\xC2\xA0{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\xC2\xA0 ") << Kind::content << u"x"_s;
    QTest::newRow("other members ignored") << QByteArray(
        R"(data: {"id":"1","choices":[{"index":3,"delta":{"role":"assistant","content":"a"},"finish_reason":null}],"usage":{}})")
                                           << Kind::content << u"a"_s;
    // JSON escapes are decoded, including a surrogate pair joined into one character.
    QTest::newRow("escapes decoded") << QByteArray(R"(data: {"choices":[{"delta":{"content":"\u00e9\n\ud83d\udd25\""}}]})") << Kind::content
                                     << u"é\n🔥\""_s;
    // An empty string is still a content event, unlike a missing or null content member.
    QTest::newRow("empty content") << QByteArray(R"(data: {"choices":[{"delta":{"content":""}}]})") << Kind::content << u""_s;
    // Only the first choice's text is taken, provided every later choice is also well formed (see
    // the rows on later choices below).
    QTest::newRow("first choice only") << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})")
                                       << Kind::content << u"a"_s;

    QTest::newRow("end marker") << QByteArray("data: [DONE]") << Kind::done << none;
    QTest::newRow("end marker, no blank") << QByteArray("data:[DONE]") << Kind::done << none;
    QTest::newRow("end marker, trailing blank") << QByteArray("data: [DONE] ") << Kind::done << none;
    // The end marker must match case exactly; "[done]" is not valid JSON, so it counts as
    // malformed rather than ignored.
    QTest::newRow("lowercase end marker") << QByteArray("data: [done]") << Kind::malformed << none;

    QTest::newRow("empty line") << QByteArray() << Kind::ignored << none;
    // A comment line and the SSE event, id and retry fields are skipped.
    QTest::newRow("comment") << QByteArray(": keep-alive") << Kind::ignored << none;
    QTest::newRow("event field") << QByteArray("event: message") << Kind::ignored << none;
    QTest::newRow("id field") << QByteArray("id: 7") << Kind::ignored << none;
    QTest::newRow("retry field") << QByteArray("retry: 3000") << Kind::ignored << none;
    // The field name is case-sensitive and must begin the line.
    QTest::newRow("prefix not lowercase") << QByteArray(R"(Data: {"choices":[{"delta":{"content":"a"}}]})") << Kind::ignored << none;
    QTest::newRow("prefix not at the start") << QByteArray(R"( data: {"choices":[{"delta":{"content":"a"}}]})") << Kind::ignored << none;
    // Text that fails to parse as JSON is malformed; JSON that parses but has the wrong shape is
    // only ignored.
    QTest::newRow("malformed JSON") << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}})") << Kind::malformed << none;
    QTest::newRow("not an object") << QByteArray(R"(data: ["a"])") << Kind::ignored << none;
    QTest::newRow("no choices") << QByteArray(R"(data: {"delta":{"content":"a"}})") << Kind::ignored << none;
    QTest::newRow("choices not an array") << QByteArray(R"(data: {"choices":{"delta":{"content":"a"}}})") << Kind::ignored << none;
    QTest::newRow("empty choices") << QByteArray(R"(data: {"choices":[]})") << Kind::ignored << none;
    QTest::newRow("no content") << QByteArray(R"(data: {"choices":[{"delta":{"role":"assistant"}}]})") << Kind::ignored << none;
    QTest::newRow("null content") << QByteArray(R"(data: {"choices":[{"delta":{"content":null}}]})") << Kind::ignored << none;
    QTest::newRow("content not a string") << QByteArray(R"(data: {"choices":[{"delta":{"content":5}}]})") << Kind::ignored << none;
    // A later choice with no delta, or with content that is not a string, makes the whole line
    // ignored even though the first choice is valid.
    QTest::newRow("a later choice without delta")
        << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"index":1}]})") << Kind::ignored << none;
    QTest::newRow("a later choice with bad content")
        << QByteArray(R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":[]}}]})") << Kind::ignored << none;
    QTest::newRow("null delta") << QByteArray(R"(data: {"choices":[{"delta":null}]})") << Kind::ignored << none;

    // The error member wins over everything else. Its message string is used, a string error is
    // used as it stands, and an error object with no message is given back as compact JSON.
    QTest::newRow("error with message") << QByteArray(R"(data: {"error":{"message":"model not found","code":404}})") << Kind::error
                                        << u"model not found"_s;
    QTest::newRow("error as text") << QByteArray(R"(data: {"error":"overloaded"})") << Kind::error << u"overloaded"_s;
    QTest::newRow("error without message") << QByteArray(R"(data: {"error":{"code":500}})") << Kind::error << u"{\"code\":500}"_s;
    // An error beside valid choices still gives an error event, not content.
    QTest::newRow("error beside choices") << QByteArray(
        R"(data: {"error":{"message":"provider disconnected"},"choices":[{"delta":{"content":"a"}}]})")
                                          << Kind::error << u"provider disconnected"_s;
    // A null error counts as no error at all.
    QTest::newRow("null error") << QByteArray(R"(data: {"error":null,"choices":[{"delta":{"content":"a"}}]})") << Kind::content << u"a"_s;
    // For deeply nested error JSON, the text is only the start of its compact form: the object's
    // opening and a run of brackets, not the whole structure.
    QTest::newRow("error nested 100,000 deep") << "data: {\"error\":{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"
                                               << Kind::error << u"{\"a\":"_s + QString(4091, u'[');
    // Control characters in error text are passed through unchanged, not filtered.
    QTest::newRow("error text kept as sent") << QByteArray(R"(data: {"error":"a\u001b[2J\nb"})") << Kind::error << u"a\x1b[2J\nb"_s;

    // Each invalid UTF-8 sequence becomes a replacement character, and the valid text on both
    // sides stays.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray(
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\xC0\xAF\xED\xA0\x80\xF5\xE2\x82z\"}}]}")
                                            << Kind::content << u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz"_s;
    QTest::newRow("unpaired surrogates replaced")
        << QByteArray(R"(data: {"choices":[{"delta":{"content":"\udc00\ud83d\\ud800\ud83d\udd25"}}]})") << Kind::content
        << u"\uFFFD\uFFFD\\ud800🔥"_s;
}

// Only the first event from a new reader is checked, so no earlier line can affect the result.
void TestSseStream::decodesEventLines()
{
    QFETCH(QByteArray, line);
    QFETCH(Kind, kind);
    QFETCH(QString, text);

    // A fresh reader decodes a single line as it stands.
    ChatStreamReader reader;
    const ChatStreamEvent event = reader.addLine(line);
    QCOMPARE(event.kind(), kind);
    QCOMPARE(event.text(), text);
}

// Each row is a sequence of lines given to one reader, whether the input stopped in the middle of
// its last line, the content texts expected in order, and the failure recorded at the end.
void TestSseStream::joinsEventData_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    // Whether the last line lacked its terminator.
    QTest::addColumn<bool>("cutInsideLine");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<ReaderFailure>("failure");

    const QByteArray lay = R"(data: {"choices":[{"delta":{"content":"Lay"}}]})";
    // With no blank lines, each line that is complete JSON on its own still becomes an event.
    QTest::newRow("one line each, no blank lines")
        << QByteArrayList { lay, lay } << false << QStringList { u"Lay"_s, u"Lay"_s } << ReaderFailure::none;
    // Two data lines that are not complete alone are joined into one event, which the blank line
    // sends out.
    QTest::newRow("split over two lines") << QByteArrayList { R"(data: {"choices":[{"delta":)", R"(data: {"content":"Lay"}}]})", "" }
                                          << false << QStringList { u"Lay"_s } << ReaderFailure::none;
    // A comment between the data lines of one event does not break the event apart.
    QTest::newRow("pretty-printed") << QByteArrayList { "data: {", "data:  \"choices\": [", R"(data:   {"delta": {"content": "Lay"}})",
        ": a comment between", "data:  ]", "data: }", "" }
                                    << false << QStringList { u"Lay"_s } << ReaderFailure::none;
    // A broken line does not stop the complete line after it from giving an event.
    QTest::newRow("broken line, then events of one line")
        << QByteArrayList { "data: {\"choices\":[{", lay, "" } << false << QStringList { u"Lay"_s } << ReaderFailure::none;
    // The unparsable event is dropped at its blank line, and the next event still decodes.
    QTest::newRow("broken event dropped at its blank line")
        << QByteArrayList { "data: {\"choices", "", lay } << false << QStringList { u"Lay"_s } << ReaderFailure::none;
    // finish delivers data still pending when no blank line followed it.
    QTest::newRow("last event without blank line") << QByteArrayList { R"(data: {"choices":[{"delta":)", R"(data: {"content":"Lay"}}]})" }
                                                   << false << QStringList { u"Lay"_s } << ReaderFailure::none;
    QTest::newRow("complete event on an unterminated line")
        << QByteArrayList { lay } << true << QStringList { u"Lay"_s } << ReaderFailure::none;
    // Stopping inside a data line is reported as cutOff, but content that was already delivered
    // stays.
    QTest::newRow("cut inside a data line") << QByteArrayList { lay, "", R"(data: {"choices":[{"delta":{"content":"of)" } << true
                                            << QStringList { u"Lay"_s } << ReaderFailure::cutOff;
    QTest::newRow("cut inside the field name") << QByteArrayList { lay, "", "dat" } << true << QStringList { u"Lay"_s }
                                               << ReaderFailure::cutOff;
    // An unterminated comment holds no data, so stopping there is not a cut.
    QTest::newRow("unterminated comment") << QByteArrayList { lay, "", ": ping" } << true << QStringList { u"Lay"_s }
                                          << ReaderFailure::none;
    // Eleven data lines of about 100,000 bytes each make one event of over a million bytes. It
    // fails with eventTooLong, and not even the complete event after it is delivered.
    QTest::newRow("event longer than the limit") << QByteArrayList(11, "data: [" + QByteArray(100000, ' ')) + QByteArrayList { "", lay }
                                                 << false << QStringList {} << ReaderFailure::eventTooLong;
}

// Only content events are collected. finish can itself return a last event, so its result goes
// through the same filter.
void TestSseStream::joinsEventData()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, cutInsideLine);
    QFETCH(QStringList, contents);
    QFETCH(ReaderFailure, failure);

    ChatStreamReader reader;
    QStringList taken;
    const auto take = [&taken](const ChatStreamEvent &event) {
        if (event.kind() == Kind::content) {
            taken.append(event.text());
        }
    };
    for (const QByteArray &line : lines) {
        take(reader.addLine(line));
    }
    take(reader.finish(cutInsideLine));
    QCOMPARE(taken, contents);
    QCOMPARE(reader.failure(), failure);
}

// Each row gives the raw response bytes, whether the peer closes afterwards, and the expected
// status, body, final state and failure.
void TestSseStream::parsesResponses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether the connection closes after the bytes.
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<State>("state");
    QTest::addColumn<Failure>("failure");

    // Chunked is found case-insensitively as the last coding in the list. The ";x=1" extension is
    // skipped, "A" is hexadecimal for 10, and the trailer lines are consumed before the response
    // is complete.
    QTest::newRow("chunked, with extensions and trailers")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n")
        << false << 200 << QByteArray("abc0123456789") << State::complete << Failure::none;
    // Repeated Content-Length headers with the same value are accepted, header names match
    // case-insensitively, and the three extra bytes are not part of the body.
    QTest::newRow("length, bytes after it ignored") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 3\r\nContent-Length: 3\r\n\r\nabcdef")
                                                    << false << 200 << QByteArray("abc") << State::complete << Failure::none;
    // Bare LF line ends are accepted, and so is a status line with no reason phrase.
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 404\nContent-Length: 2\n\nno") << false << 404 << QByteArray("no")
                                     << State::complete << Failure::none;
    // With no length and no chunking, the body runs until the peer closes; while the connection is
    // still open the parser stays in the body state.
    QTest::newRow("until the connection closes")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << true << 200 << QByteArray("abc") << State::complete << Failure::none;
    QTest::newRow("until the connection closes, still open")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << false << 200 << QByteArray("abc") << State::body << Failure::none;
    // 1xx heads are skipped, including their header lines, and only the final head sets the
    // status.
    QTest::newRow("interim heads skipped") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                                                         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx")
                                           << false << 200 << QByteArray("x") << State::complete << Failure::none;
    // A 204 response has no body, whatever Content-Length says.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << false << 204 << QByteArray()
                                << State::complete << Failure::none;
    QTest::newRow("chunked, cut off") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab") << true << 200
                                      << QByteArray("ab") << State::failed << Failure::cutOff;
    QTest::newRow("length, cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab") << true << 200 << QByteArray("ab")
                                     << State::failed << Failure::cutOff;
    // If the connection closes before the head is complete, the status is still 0.
    QTest::newRow("closed before the head") << QByteArray("HTTP/1.1 200 OK\r\n") << true << 0 << QByteArray() << State::failed
                                            << Failure::cutOff;
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << 200
                                    << QByteArray() << State::failed << Failure::malformed;
    // Seventeen hex digits, 1 followed by sixteen zeros, make 16^16 = 2^64, one more than a 64-bit
    // value can hold.
    QTest::newRow("chunk size beyond 64 bits") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n")
                                               << false << 200 << QByteArray() << State::failed << Failure::malformed;
    // The one announced byte "a" is delivered, and then the "b" found where CRLF should be makes
    // the response malformed.
    QTest::newRow("chunk longer than its size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n") << false
                                                << 200 << QByteArray("a") << State::failed << Failure::malformed;
    // Lengths that disagree in one header give no body at all.
    QTest::newRow("lengths that disagree") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3, 4\r\n\r\nabcd") << false << 200
                                           << QByteArray() << State::failed << Failure::malformed;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << 0 << QByteArray() << State::failed
                              << Failure::malformed;
    // A 101 response is refused with protocolSwitch, and the status stays 0.
    QTest::newRow("protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n") << false << 0 << QByteArray()
                                     << State::failed << Failure::protocolSwitch;
    // 11,000 header lines of 6 bytes each make about 66,000 bytes of head.
    QTest::newRow("endless head") << "HTTP/1.1 200 OK\r\n" + QByteArray("X: y\r\n").repeated(11000) << false << 0 << QByteArray()
                                  << State::failed << Failure::headTooLarge;
    // Each interim head is only 40 bytes, so 2,000 of them fail only because their total of 80,000
    // bytes counts against the head limit.
    QTest::newRow("endless interim heads") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n").repeated(2000) << false << 0
                                           << QByteArray() << State::failed << Failure::headTooLarge;
}

// The same bytes are fed twice, first as one piece and then one byte at a time, with takeBody
// drained after every feed. closeReceived comes only after all bytes, and the last takeBody
// collects anything it released.
void TestSseStream::parsesResponses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closes);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(State, state);
    QFETCH(Failure, failure);

    // All at once and byte by byte: the outcome may not depend on how the
    // bytes arrive.
    for (const qsizetype piece : { bytes.size(), qsizetype(1) }) {
        HttpResponseParser parser;
        QByteArray received;
        for (qsizetype i = 0; i < bytes.size(); i += piece) {
            parser.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
            received += parser.takeBody();
        }
        if (closes) {
            parser.closeReceived();
        }
        received += parser.takeBody();
        QCOMPARE(parser.statusCode(), status);
        QCOMPARE(received, body);
        QCOMPARE(parser.state(), state);
        QCOMPARE(parser.failure(), failure);
    }
}

// Each row gives the model, the user message and the temperature, and the exact JSON expected, in
// the order model, messages, temperature, stream.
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
    // A null model is written as an empty string. 0.5 + 0.3 is written as 0.8, the shortest text
    // that gives the same double.
    QTest::newRow("empty model, 0.8") << QString() << u"x"_s << 0.5 + 0.3
                                      << QByteArray(R"({"model":"","messages":[{"role":"system","content":"S"},)"
                                                    R"({"role":"user","content":"x"}],"temperature":0.8,"stream":true})");
    QTest::newRow("1.2") << u"m"_s << u"x"_s << 1.2
                         << QByteArray(R"({"model":"m","messages":[{"role":"system","content":"S"},)"
                                       R"({"role":"user","content":"x"}],"temperature":1.2,"stream":true})");
    // 0.1 + 0.2 is not exactly 0.3, and the full digits are written, so the value is never rounded
    // to look tidy.
    QTest::newRow("a sum is sent as it is") << u"m"_s << u"x"_s << 0.1 + 0.2
                                            << QByteArray(
                                                   R"({"model":"m","messages":[{"role":"system","content":"S"},)"
                                                   R"({"role":"user","content":"x"}],"temperature":0.30000000000000004,"stream":true})");
}

// Only model, messages and temperature are set; "stream":true appears in every expected JSON even
// though this code never sets it.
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
