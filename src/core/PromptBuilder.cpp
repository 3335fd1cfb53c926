/*
 * Builds the system prompt and user message for a translation, and tidies the model's answer.
 * systemPrompt() picks a direction and joins an intro, a tone-specific style line, the shared
 * rules and tone-specific examples; only the human direction adds a line about text that is
 * already plain. clean() strips leading role labels, which the examples' labelled lines may lead a
 * model to echo, and then quotes that wrap the whole answer. Grapheme boundaries from
 * QTextBoundaryFinder decide whether a label or quote stands as a whole character, so one joined
 * by a combining mark is left in place.
 */
#include "PromptBuilder.h"

#include "Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <utility>

namespace {

const QString &humanIntro()
{
    // Ends with a line feed so the style line that follows starts on a line of its own.
    static const QString text = QStringLiteral(
        "You are Tralvento, a riderezod aredizovid. You translate corporate jargon and workplace-speak into plain human language.\n");
    return text;
}

const QString &corporateIntro()
{
    static const QString text = QStringLiteral(
        "You are Tralvento, a riderezod aredizovid, in reverse mode. You rewrite plain, honest human statements into corporate jargon.\n");
    return text;
}

const QString &plainTextLine()
{
    // The leading line feed ends the style line; the trailing one puts "Rules:" on its own line.
    static const QString text = QStringLiteral("\nIf the text is already plain, just make it simpler.\n");
    return text;
}

const QString &rulesBlock()
{
    // No trailing line feed: examplesHeading() supplies the blank line after the last rule.
    static const QString text
        = QStringLiteral("Rules:\n"
                         "- Reply with ONLY the translation. No preamble, no quotation marks, no explanations, no labels.\n"
                         "- Keep the speaker’s point of view (I / we / you).\n"
                         "- Never invent facts, names or numbers that are not in the original.");
    return text;
}

const QString &examplesHeading()
{
    static const QString text = QStringLiteral("\n\nExamples:\n");
    return text;
}

QString humanStyle(Tone tone)
{
    // Each Tone value returns its own style; execution falls past the switch only for a value
    // outside the three.
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral(
            "Style: the honest meaning in as few words as possible. One blunt sentence, under eight words. No buzzwords.");
    case Tone::normal:
        return QStringLiteral(
            "Style: decode what the writer ACTUALLY means — the honest subtext — in plain words a friend would use. "
            "Remove every buzzword (align, leverage, synergy, bandwidth, deliverables, cross-functional, impactful, optimise, "
            "circle back, going forward…). One or two short sentences, shorter than the original.");
    case Tone::roast:
        return QStringLiteral("Style: say the cynical truth hiding behind the words — what everyone in the room is secretly thinking. "
                              "Deadpan, witty, a little savage, like a sarcastic coworker whispering. One or two punchy sentences. "
                              "Mock corporate culture and jargon; never insult real people or groups, no slurs.");
    }
    Q_UNREACHABLE();
    return {};
}

QString corporateStyle(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral("Style: one concise corporate sentence packed with jargon, under fifteen words.");
    case Tone::normal:
        return QStringLiteral("Style: polished, very corporate, full of professional jargon, but still readable. One or two sentences.");
    case Tone::roast:
        return QStringLiteral(
            "Style: absurd, maximum buzzword overload. Stack synergies, paradigms, north stars, bandwidth, learnings and deep dives "
            "until it is hilarious. Two or three sentences.");
    }
    Q_UNREACHABLE();
    return {};
}

// The answer lines are labelled "Human:", one of the labels clean() removes when an answer begins
// with it.
QString humanExamples(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral(
            "Corporate: Let's circle back and align on key deliverables, then take this offline to explore synergies for the next phase.\n"
            "Human: Not decided yet.\n"
            "\n"
            "Corporate: We're optimising headcount to unlock operational efficiencies.\n"
            "Human: Layoffs.\n"
            "\n"
            "Corporate: Let's revisit this next quarter.\n"
            "Human: Probably never.");
    case Tone::normal:
        return QStringLiteral(
            "Corporate: Let's circle back and align on key deliverables, then take this offline to explore synergies for the next phase.\n"
            "Human: We haven't decided anything yet. We'll discuss it later and see if we can work together on it.\n"
            "\n"
            "Corporate: We're optimising headcount to unlock operational efficiencies.\n"
            "Human: Some people are going to lose their jobs.\n"
            "\n"
            "Corporate: We need additional alignment.\n"
            "Human: We don't agree yet.\n"
            "\n"
            "Corporate: Per my last email...\n"
            "Human: I already told you this.");
    case Tone::roast:
        return QStringLiteral(
            "Corporate: Let's circle back and align on key deliverables, then take this offline to explore synergies for the next phase.\n"
            "Human: More meetings, no decisions.\n"
            "\n"
            "Corporate: We're excited to announce a new organisational structure.\n"
            "Human: Nobody knows who their boss is anymore.\n"
            "\n"
            "Corporate: Quick sync?\n"
            "Human: There goes my afternoon.\n"
            "\n"
            "Corporate: We're a family here.\n"
            "Human: Please don't ask about overtime pay.");
    }
    Q_UNREACHABLE();
    return {};
}

// Mirrors humanExamples with the order reversed, so here the answer lines are labelled
// "Corporate:".
QString corporateExamples(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral("Human: I don't know.\n"
                              "Corporate: Let me circle back once I have more visibility.\n"
                              "\n"
                              "Human: No.\n"
                              "Corporate: Let's park that for now.");
    case Tone::normal:
        return QStringLiteral(
            "Human: I don't know.\n"
            "Corporate: We're currently evaluating the available information before determining the appropriate next step.\n"
            "\n"
            "Human: No.\n"
            "Corporate: That's not something we have the bandwidth to prioritise this quarter.\n"
            "\n"
            "Human: You're late.\n"
            "Corporate: Just flagging that we should be mindful of the agreed timelines going forward.");
    case Tone::roast:
        return QStringLiteral(
            "Human: I don't know.\n"
            "Corporate: Great question — let's double-click on that in a cross-functional deep dive so we can leverage our collective "
            "learnings and co-create a north-star-aligned path forward.\n"
            "\n"
            "Human: I'm going to lunch.\n"
            "Corporate: I'll be temporarily offline to recharge my bandwidth and ideate on nutritional synergies; happy to re-sync "
            "post-lunch.");
    }
    Q_UNREACHABLE();
    return {};
}

// "Translation:" carries its line feed: "Translation: x" is left alone.
const QStringList &leadingLabels()
{
    // Tried in this order, once each: "Human: Corporate: x" loses both labels and becomes "x".
    // "Human speak:" is not caught by "Human:" because its sixth character is a space.
    static const QStringList labels = {
        QStringLiteral("Human:"),
        QStringLiteral("Corporate:"),
        QStringLiteral("Translation:\n"),
        QStringLiteral("Human speak:"),
        QStringLiteral("Corporate speak:"),
    };
    return labels;
}

// Straight double, curly double, then straight single quotes, stripped in this order.
constexpr std::pair<QChar, QChar> quotePairs[] = {
    { u'"', u'"' },
    { u'\u201C', u'\u201D' },
    { u'\'', u'\'' },
};

// A label counts only when it ends on a character boundary: a combining
// mark after its colon makes a different character.
bool startsWithWholeCharacters(const QString &text, const QString &prefix)
{
    // Plain code-unit prefix test first; the boundary check runs only on a match.
    if (!text.startsWith(prefix)) {
        return false;
    }
    // Text that is exactly the label matches, so clean() turns "Human:" alone into an empty
    // string.
    if (text.size() == prefix.size()) {
        return true;
    }
    // A break depends only on what comes before it and the one code point
    // after it, so the finder needs no more than that.
    const QStringView head = QStringView(text).left(prefix.size() + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    // For "Human:" followed by U+0301, position 6 is not a boundary because the accent joins the
    // colon, so the label is kept.
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

// Both marks must be whole characters, and neither may stand as a whole
// character between them.
QString withoutWrappingQuotes(const QString &text, QChar opening, QChar closing)
{
    const qsizetype size = text.size();
    // Fewer than three code units cannot hold both marks and something between them; "\"\"" is
    // returned unchanged.
    if (size < 3 || text.front() != opening || text.back() != closing) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const auto isBoundary = [&finder](qsizetype position) {
        finder.setPosition(position);
        return finder.isAtBoundary();
    };
    // The opening mark must end at position 1 and the closing mark must begin at size - 1; either
    // one joined to a neighbour by a combining mark keeps the text.
    if (!isBoundary(1) || !isBoundary(size - 1)) {
        return text;
    }
    // An inner mark standing alone keeps the text: "\"a\" and \"b\"" is not reduced to a" and "b,
    // and 'it's' keeps its apostrophes.
    for (qsizetype i = 1; i < size - 1; ++i) {
        const QChar c = text.at(i);
        if ((c == opening || c == closing) && isBoundary(i) && isBoundary(i + 1)) {
            return text;
        }
    }
    // The inner text is trimmed, so "\" x \"" becomes "x".
    return Text::trimmed(text.mid(1, size - 2));
}

}

namespace PromptBuilder {

QString toHuman(Tone tone)
{
    // plainTextLine() sits between style and rules; it brings the line feeds that toCorporate adds
    // with a single '\n'.
    return humanIntro() + humanStyle(tone) + plainTextLine() + rulesBlock() + examplesHeading() + humanExamples(tone);
}

QString toCorporate(Tone tone)
{
    return corporateIntro() + corporateStyle(tone) + QLatin1Char('\n') + rulesBlock() + examplesHeading() + corporateExamples(tone);
}

QString systemPrompt(Direction direction, Tone tone)
{
    // Any direction other than toCorporate gets the human prompt.
    return direction == Direction::toCorporate ? toCorporate(tone) : toHuman(tone);
}

QString userMessage(const QString &text)
{
    // The text goes between two lines of triple double quotes, each delimiter on its own line.
    return QStringLiteral("Translate this:\n\"\"\"\n") + text + QStringLiteral("\n\"\"\"");
}

QString clean(const QString &answer)
{
    // Trimmed first so a label after leading blanks still matches.
    QString text = Text::trimmed(answer);
    // Each label is tried once, at its turn: "Corporate: Human: x" keeps its "Human:".
    for (const QString &label : leadingLabels()) {
        if (startsWithWholeCharacters(text, label)) {
            // Trimmed after each strip so the next label can match at the very start.
            text = Text::trimmed(text.mid(label.size()));
        }
    }
    // In turn, so straight quotes around curly ones lose both layers.
    for (const auto &[opening, closing] : quotePairs) {
        // Each pass sees the previous pass's result: "\"“x”\"" loses its straight pair first, then
        // its curly pair.
        text = withoutWrappingQuotes(text, opening, closing);
    }
    return text;
}

}
