// The path the local model service's streamed answer takes: the HTTP
// response framing, lines, the decoding of each line's JSON, the answer
// without the model's thinking, and the shown form of the service's text.
//
// The first byte chooses how the rest is read: as a whole HTTP response or
// as a bare body of lines, and in pieces of which size.

#include "HttpResponseParser.h"
#include "LineSplitter.h"
#include "LocalModelChatLine.h"
#include "StreamedAnswer.h"
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr qsizetype shownLimit = 300;
constexpr qsizetype answerLimit = 256 * 1024;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

struct Pipeline
{
    Pipeline() : Pipeline(makeTranslationStream()) { }
    explicit Pipeline(std::pair<TranslationStream, StreamWriter> ends)
        : stream(std::move(ends.first)), answer(std::move(ends.second), answerLimit)
    {
    }

    void apply(QByteArrayView line)
    {
        const LocalModelChatLine parsed = LocalModelChatLine::parse(line.trimmed());
        if (!parsed.readable) {
            check(parsed.content.isEmpty() && !parsed.done && !parsed.error && !parsed.thinking);
            return;
        }
        if (parsed.error) {
            const QString shown = Text::printableExcerpt(*parsed.error, shownLimit);
            check(Text::characterCount(shown) <= shownLimit);
            check(!shown.contains(u'\n') && !shown.contains(u'\r'));
        }
        answer.append(parsed.content);
        check(answer.size() <= answerLimit);
    }

    void feedBody(QByteArrayView body)
    {
        lines.append(body);
        while (auto line = lines.takeLine()) {
            check(line->size() <= LineSplitter::maximumLineLength);
            apply(*line);
        }
    }

    void end()
    {
        if (const std::optional<QByteArray> rest = lines.takeRest()) {
            apply(*rest);
        }
        answer.finish();
    }

    // Never read: the answer is held back once an element waits.
    TranslationStream stream;
    LineSplitter lines;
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
    for (qsizetype at = 0; at < input.size(); at += piece) {
        const QByteArrayView bytes = input.sliced(at, std::min(piece, input.size() - at));
        if (!asResponse) {
            pipeline.feedBody(bytes);
            continue;
        }
        parser.feed(bytes);
        pipeline.feedBody(parser.takeBody());
    }
    if (asResponse) {
        parser.closeReceived();
        pipeline.feedBody(parser.takeBody());
        check(parser.state() == HttpResponseParser::State::complete || parser.state() == HttpResponseParser::State::failed);
    }
    pipeline.end();
    return 0;
}
