/*
 * Checks the prompt builder's system prompts, its user message and its cleaning of model answers
 * through data-driven cases. Each system prompt must equal the direction's own builder for its
 * tone, have a fixed character count, begin with the shared introduction, hold the rules block
 * exactly once followed by the examples, and end with a given last example line. Two prompts are
 * compared in full, and cleaning is fed answers with labels, blanks, quotes and combining marks to
 * pin down what is stripped and what stays.
 */
#include "PromptBuilder.h"
#include "Text.h"

#include <QTest>

class TestPromptBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prompts_data();
    void prompts();
    void exactPrompts();
    void userMessage();
    void clean_data();
    void clean();
};

namespace {

// The rules block shared by every prompt; its apostrophe is the typographic one, so a straight
// apostrophe here would stop every match.
const QString rules = QStringLiteral("Rules:\n"
                                     "- Reply with ONLY the translation. No preamble, no quotation marks, no explanations, no labels.\n"
                                     "- Keep the speaker’s point of view (I / we / you).\n"
                                     "- Never invent facts, names or numbers that are not in the original.");

}

void TestPromptBuilder::prompts_data()
{
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("lastLine");

    // Lengths are in Text::characterCount units and change with any edit to a prompt's wording or
    // examples.
    QTest::newRow("human shorter") << Direction::toHuman << Tone::shorter << qsizetype(821) << QStringLiteral("Human: Probably never.");
    QTest::newRow("human normal") << Direction::toHuman << Tone::normal << qsizetype(1191)
                                  << QStringLiteral("Human: I already told you this.");
    QTest::newRow("human roast") << Direction::toHuman << Tone::roast << qsizetype(1100)
                                 << QStringLiteral("Human: Please don't ask about overtime pay.");
    QTest::newRow("corporate shorter") << Direction::toCorporate << Tone::shorter << qsizetype(566)
                                       << QStringLiteral("Corporate: Let's park that for now.");
    QTest::newRow("corporate normal") << Direction::toCorporate << Tone::normal << qsizetype(799)
                                      << QStringLiteral(
                                             "Corporate: Just flagging that we should be mindful of the agreed timelines going forward.");
    QTest::newRow("corporate roast") << Direction::toCorporate << Tone::roast << qsizetype(884)
                                     << QStringLiteral(
                                            "Corporate: I'll be temporarily offline to recharge my bandwidth and ideate on nutritional "
                                            "synergies; happy to re-sync post-lunch.");
}

void TestPromptBuilder::prompts()
{
    QFETCH(Direction, direction);
    QFETCH(Tone, tone);
    QFETCH(qsizetype, length);
    QFETCH(QString, lastLine);

    const QString prompt = PromptBuilder::systemPrompt(direction, tone);
    // Ties systemPrompt to the two direction builders: it must give exactly what toHuman or
    // toCorporate gives for the same tone.
    QCOMPARE(prompt, direction == Direction::toHuman ? PromptBuilder::toHuman(tone) : PromptBuilder::toCorporate(tone));
    QCOMPARE(Text::characterCount(prompt), length);
    QVERIFY(prompt.startsWith(QStringLiteral("You are Tralvento, a riderezod aredizovid")));
    QCOMPARE(prompt.count(rules), 1);
    QVERIFY(prompt.contains(rules + QStringLiteral("\n\nExamples:\n")));
    // The line about already plain text sits right before the rules in the to-human prompts only.
    QCOMPARE(prompt.contains(QStringLiteral("\nIf the text is already plain, just make it simpler.\nRules:\n")),
        direction == Direction::toHuman);
    // The line feed in front of lastLine makes it match a whole final line; a failure shows the
    // prompt's last 80 characters.
    QVERIFY2(prompt.endsWith(QLatin1Char('\n') + lastLine), qPrintable(prompt.right(80)));
}

void TestPromptBuilder::exactPrompts()
{
    // Full text of the shortest corporate prompt: introduction with reverse mode, one style line,
    // the rules, then Human/Corporate example pairs separated by blank lines, with no line feed at
    // the end.
    QCOMPARE(PromptBuilder::toCorporate(Tone::shorter),
        QStringLiteral("You are Tralvento, a riderezod aredizovid, in reverse mode. You rewrite plain, honest human statements "
                       "into corporate jargon.\n"
                       "Style: one concise corporate sentence packed with jargon, under fifteen words.\n"
                       "Rules:\n"
                       "- Reply with ONLY the translation. No preamble, no quotation marks, no explanations, no labels.\n"
                       "- Keep the speaker’s point of view (I / we / you).\n"
                       "- Never invent facts, names or numbers that are not in the original.\n"
                       "\n"
                       "Examples:\n"
                       "Human: I don't know.\n"
                       "Corporate: Let me circle back once I have more visibility.\n"
                       "\n"
                       "Human: No.\n"
                       "Corporate: Let's park that for now."));
    // In the to-human prompts the pairs run the other way, Corporate first, and the last answer is
    // the row's lastLine, here "Human: Probably never.".
    QCOMPARE(PromptBuilder::toHuman(Tone::shorter),
        QStringLiteral("You are Tralvento, a riderezod aredizovid. You translate corporate jargon and workplace-speak into plain "
                       "human language.\n"
                       "Style: the honest meaning in as few words as possible. One blunt sentence, under eight words. No buzzwords.\n"
                       "If the text is already plain, just make it simpler.\n"
                       "Rules:\n"
                       "- Reply with ONLY the translation. No preamble, no quotation marks, no explanations, no labels.\n"
                       "- Keep the speaker’s point of view (I / we / you).\n"
                       "- Never invent facts, names or numbers that are not in the original.\n"
                       "\n"
                       "Examples:\n"
                       "Corporate: Let's circle back and align on key deliverables, then take this offline to explore synergies "
                       "for the next phase.\n"
                       "Human: Not decided yet.\n"
                       "\n"
                       "Corporate: We're optimising headcount to unlock operational efficiencies.\n"
                       "Human: Layoffs.\n"
                       "\n"
                       "Corporate: Let's revisit this next quarter.\n"
                       "Human: Probably never."));
}

void TestPromptBuilder::userMessage()
{
    // The text is set between two lines of three straight double quotes, after a fixed instruction
    // line.
    QCOMPARE(PromptBuilder::userMessage(QStringLiteral("Per my last email...")),
        QStringLiteral("Translate this:\n\"\"\"\nPer my last email...\n\"\"\""));
    // Inserted unchanged: no trimming, no escaping.
    QCOMPARE(PromptBuilder::userMessage(QStringLiteral(" a\n\"\"\" b ")), QStringLiteral("Translate this:\n\"\"\"\n a\n\"\"\" b \n\"\"\""));
}

void TestPromptBuilder::clean_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");

    const QString layoffs = QStringLiteral("Layoffs.");
    QTest::newRow("blanks around a label") << QStringLiteral("  Human: Layoffs.  ") << layoffs;
    // U+2028, U+0085, U+00A0 and U+2029 count as blanks along with CR, LF and tab, so trimming
    // goes beyond ASCII whitespace.
    QTest::newRow("line breaks of every kind") << QStringLiteral("\u2028\u0085\r\n Layoffs.\u00A0\t\u2029") << layoffs;
    // Labels are tried once each in a fixed order, Human before Corporate: Corporate is stripped
    // after Human was already checked, so the exposed Human stays.
    QTest::newRow("a removed label exposes an earlier one")
        << QStringLiteral("Corporate: Human: Layoffs.") << QStringLiteral("Human: Layoffs.");
    QTest::newRow("labels in their order") << QStringLiteral("Human: Corporate: Layoffs.") << layoffs;
    QTest::newRow("each label only once") << QStringLiteral("Human: Human: Layoffs.") << QStringLiteral("Human: Layoffs.");
    QTest::newRow("human speak") << QStringLiteral("Human speak: No.") << QStringLiteral("No.");
    QTest::newRow("corporate speak") << QStringLiteral("Corporate speak:\n No.") << QStringLiteral("No.");
    QTest::newRow("labels are case-sensitive") << QStringLiteral("human: No.") << QStringLiteral("human: No.");
    // "Translation:" counts as a label only when a line feed follows it, as the next row shows.
    QTest::newRow("translation with its line feed") << QStringLiteral("Translation:\nLayoffs.") << layoffs;
    QTest::newRow("translation without a line feed") << QStringLiteral("Translation: Layoffs.") << QStringLiteral("Translation: Layoffs.");
    // U+0301 combines with the colon into one character, so the text no longer starts with the
    // whole label and nothing is stripped.
    QTest::newRow("a label needs a whole last character") << QStringLiteral("Human:\u0301 No.") << QStringLiteral("Human:\u0301 No.");
    QTest::newRow("straight double quotes") << QStringLiteral("\"Layoffs.\"") << layoffs;
    QTest::newRow("curly double quotes") << QStringLiteral("“Layoffs.”") << layoffs;
    QTest::newRow("blanks inside quotes") << QStringLiteral("\" Layoffs.\n\"") << layoffs;
    QTest::newRow("label then quotes") << QStringLiteral("Human: \"Layoffs.\"") << layoffs;
    // Straight quotes are removed before curly ones, each pair at most once: straight outside
    // curly loses both pairs, while curly outside straight keeps the straight pair.
    QTest::newRow("straight around curly") << QStringLiteral("\"“Layoffs.”\"") << layoffs;
    QTest::newRow("curly around straight keeps the inner pair") << QStringLiteral("“\"Layoffs.\"”") << QStringLiteral("\"Layoffs.\"");
    QTest::newRow("single quotes") << QStringLiteral("'No.'") << QStringLiteral("No.");
    // A pair is kept when the text inside holds its closing mark, as the apostrophe does here; a
    // different mark inside, like the typographic apostrophe in the next row, does not block
    // stripping.
    QTest::newRow("apostrophe inside single quotes") << QStringLiteral("'It's fine'") << QStringLiteral("'It's fine'");
    QTest::newRow("typographic apostrophe is not a mark") << QStringLiteral("“Let’s sync.”") << QStringLiteral("Let’s sync.");
    QTest::newRow("inner text holds both marks") << QStringLiteral("“a” and “b”") << QStringLiteral("“a” and “b”");
    QTest::newRow("inner text holds the closing mark") << QStringLiteral("“a” b”") << QStringLiteral("“a” b”");
    // Stripping needs at least three whole characters, so two bare quotes stay while one quoted
    // character loses them.
    QTest::newRow("two quotes") << QStringLiteral("\"\"") << QStringLiteral("\"\"");
    QTest::newRow("one character quoted") << QStringLiteral("\"a\"") << QStringLiteral("a");
    QTest::newRow("a combined character quoted") << QStringLiteral("\"e\u0301\"") << QStringLiteral("e\u0301");
    // The combining mark joins the first quote, leaving two characters in all, below the three
    // needed.
    QTest::newRow("a mark on the quote leaves two characters") << QStringLiteral("\"\u0301\"") << QStringLiteral("\"\u0301\"");
    QTest::newRow("a mark on the opening quote") << QStringLiteral("\"\u0301No.\"") << QStringLiteral("\"\u0301No.\"");
    // Inside, a quote carrying U+0301 is a different character from the closing mark, so the outer
    // pair is still removed.
    QTest::newRow("a marked quote inside is no quote") << QStringLiteral("\"a\"\u0301 b\"") << QStringLiteral("a\"\u0301 b");
    QTest::newRow("characters beyond one code unit inside") << QStringLiteral("“🇫🇷 👍🏽”") << QStringLiteral("🇫🇷 👍🏽");
    QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << QString();
    QTest::newRow("only a label") << QStringLiteral("Human:") << QString();
    // Label removal, then quote removal, then trimming the blanks left inside produce an empty
    // string.
    QTest::newRow("label and quoted blanks") << QStringLiteral("Corporate: \"  \"") << QString();
}

void TestPromptBuilder::clean()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(PromptBuilder::clean(answer), expected);
}

QTEST_GUILESS_MAIN(TestPromptBuilder)
#include "tst_promptbuilder.moc"
