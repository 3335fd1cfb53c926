// The path a streamed answer takes from the network to the user: the HTTP
// response framing, lines, events and the growing answer, and the shown
// form of whatever text the server sent.
//
// The first byte chooses how the rest is read: as a whole HTTP response or
// as a bare event-stream body, and in pieces of which size.

#include "ApiKey.h"
#include "ChatStreamReader.h"
#include "HttpResponseParser.h"
#include "LineSplitter.h"
#include "StreamedAnswer.h"
#include "Text.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

const QByteArray key = "sk-fuzz/0123456789";
constexpr qsizetype shownLimit = 300;
constexpr qsizetype answerLimit = 256 * 1024;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// What the user may be shown of a server's text: one printable line, not
// longer than the limit, without the key.
void checkShown(const QString &text)
{
    const QString shown = Text::printableExcerpt(ApiKey::masked(text, key), shownLimit);
    check(Text::characterCount(shown) <= shownLimit);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        check(c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph);
        // Surrogates only in pairs.
        if (c.isHighSurrogate()) {
            check(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate());
            ++i;
        } else {
            check(!c.isLowSurrogate());
        }
    }
    check(!ApiKey::masked(text, key).contains(QString::fromLatin1(key)));
}

struct Pipeline
{
    Pipeline() : Pipeline(makeTranslationStream()) { }
    explicit Pipeline(std::pair<TranslationStream, StreamWriter> ends)
        : stream(std::move(ends.first)), answer(std::move(ends.second), answerLimit)
    {
    }

    void apply(const ChatStreamEvent &event)
    {
        switch (event.kind()) {
        case ChatStreamEvent::Kind::content:
            answer.append(event.text());
            check(answer.size() <= answerLimit);
            break;
        case ChatStreamEvent::Kind::error:
            checkShown(event.text());
            break;
        default:
            break;
        }
    }

    void feedBody(QByteArrayView body)
    {
        lines.append(body);
        while (auto line = lines.takeLine()) {
            check(line->size() <= LineSplitter::maximumLineLength);
            apply(reader.addLine(*line));
        }
    }

    void end()
    {
        const std::optional<QByteArray> rest = lines.takeRest();
        if (rest) {
            apply(reader.addLine(*rest));
        }
        apply(reader.finish(rest.has_value()));
        answer.flush();
    }

    // Never read: the answer is held back once an element waits, as it
    // is for a consumer that falls behind.
    TranslationStream stream;
    LineSplitter lines;
    ChatStreamReader reader;
    StreamedAnswer answer;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const unsigned char control = data[0];
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const bool asResponse = control & 0x80;
    const qsizetype piece = (control & 0x40) ? input.size() + 1 : 1 + (control & 0x3F);

    Pipeline pipeline;
    HttpResponseParser parser;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString errorBody;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        const QByteArrayView bytes = input.sliced(at, std::min(piece, input.size() - at));
        if (!asResponse) {
            pipeline.feedBody(bytes);
            continue;
        }
        parser.feed(bytes);
        const QByteArray body = parser.takeBody();
        if (parser.hasHead() && (parser.statusCode() < 200 || parser.statusCode() > 299)) {
            errorBody += decoder.decode(body);
        } else {
            pipeline.feedBody(body);
        }
    }
    if (asResponse) {
        parser.closeReceived();
        pipeline.feedBody(parser.takeBody());
        check(parser.state() == HttpResponseParser::State::complete || parser.state() == HttpResponseParser::State::failed);
        checkShown(errorBody);
    }
    pipeline.end();
    return 0;
}
