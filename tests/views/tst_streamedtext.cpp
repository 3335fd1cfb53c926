/*
 * Tests StreamedText, which turns a growing source into shown text. Outside a stream every
 * setSource shows at once with one textChanged. During a stream the first change after a quiet
 * frame shows at once and later ones wait for the next frame. Ending the stream shows the latest
 * source at once and leaves nothing pending. Each change is handed on as an appended piece or as a
 * whole replacement.
 */
#include "QuickTry.h"
#include "StreamedText.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestStreamedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesOutsideAStreamShowAtOnce();
    void aStreamShowsOncePerFrame();
    void theStreamsEndShowsAtOnce();
    void growthIsHandedOnAsPieces_data();
    void growthIsHandedOnAsPieces();
};

void TestStreamedText::changesOutsideAStreamShowAtOnce()
{
    StreamedText text;
    QSignalSpy changed(&text, &StreamedText::textChanged);
    // Each source differs from the one before, the empty one included, so four sets give four
    // signals.
    for (const QString &source : { u"We"_s, u"We should"_s, QString(), u"Layoffs."_s }) {
        text.setSource(source);
        QCOMPARE(text.text(), source);
    }
    QCOMPARE(changed.count(), 4);
}

void TestStreamedText::aStreamShowsOncePerFrame()
{
    StreamedText text;
    text.setStreaming(true);
    QSignalSpy changed(&text, &StreamedText::textChanged);
    QString source;
    // All fifty sets happen in one turn of the event loop, before any frame can pass.
    for (int i = 0; i < 50; ++i) {
        source += u"word "_s;
        text.setSource(source);
    }
    // The first piece after a quiet frame shows at once, the rest on the next frame.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(text.text(), u"word "_s);
    // Polls through the event loop until the held update lands; the fifty sets collapse into just
    // two signals.
    TRY_COMPARE(text.text(), source);
    QCOMPARE(changed.count(), 2);

    // However fast the pieces come, at most one hand-on per frame interval.
    QElapsedTimer clock;
    clock.start();
    changed.clear();
    while (clock.elapsed() < 200) {
        source += u"x"_s;
        text.setSource(source);
        // Waiting 1 ms lets frame timers fire while pieces keep arriving.
        QTest::qWait(1);
    }
    TRY_COMPARE(text.text(), source);
    // Allows one signal per elapsed frame plus two for the immediate first show and the final
    // catch-up; with a 20 ms interval over 210 ms that would be 10 + 2 = 12.
    QVERIFY2(changed.count() <= clock.elapsed() / StreamedText::frameInterval.count() + 2, QByteArray::number(changed.count()));
    // At least two signals shows the updates were not all held back until the end.
    QVERIFY(changed.count() >= 2);
}

void TestStreamedText::theStreamsEndShowsAtOnce()
{
    StreamedText text;
    text.setStreaming(true);
    text.setSource(u"We"_s);
    text.setSource(u"We should talk."_s);
    // The second source is held, because the first already showed at once in this frame.
    QCOMPARE(text.text(), u"We"_s);
    text.setStreaming(false);
    QCOMPARE(text.text(), u"We should talk."_s);

    // Nothing left over fires later.
    QSignalSpy changed(&text, &StreamedText::textChanged);
    // Three frame intervals give any pending timer time to fire.
    QTest::qWait(3 * StreamedText::frameInterval.count());
    QCOMPARE(changed.count(), 0);
}

void TestStreamedText::growthIsHandedOnAsPieces_data()
{
    QTest::addColumn<QStringList>("sources");
    // What the signals say, one entry per hand-on: the piece appended, or
    // "=" for the whole text replaced.
    QTest::addColumn<QStringList>("handedOn");

    // Starting from empty is a replacement; after that each source extends the last one and is
    // handed on as just the added piece.
    QTest::newRow("pieces") << QStringList { u"We"_s, u"We should"_s, u"We should talk."_s }
                            << QStringList { u"="_s, u" should"_s, u" talk."_s };
    // A source that does not begin with the shown text replaces it: "Layoffs." does not start with
    // "\"Layoffs.\"".
    QTest::newRow("a cleaned answer replaces") << QStringList { u"\"Layoffs"_s, u"\"Layoffs.\""_s, u"Layoffs."_s }
                                               << QStringList { u"="_s, u".\""_s, u"="_s };
    // Clearing to empty and then starting again are both replacements.
    QTest::newRow("a new run starts over") << QStringList { u"Not yet."_s, QString(), u"No"_s } << QStringList { u"="_s, u"="_s, u"="_s };
    // The second source extends the first, yet its growth begins with the line feed that completes
    // "\r" and is handed on as a replacement; the later lone "\n" is appended.
    QTest::newRow("a line end split between pieces")
        << QStringList { u"We\r"_s, u"We\r\nsync."_s, u"We\r\nsync.\n"_s } << QStringList { u"="_s, u"="_s, u"\n"_s };
    // A shorter source cannot be an append, so it replaces.
    QTest::newRow("a shorter text") << QStringList { u"Layoffs. "_s, u"Layoffs."_s } << QStringList { u"="_s, u"="_s };
}

void TestStreamedText::growthIsHandedOnAsPieces()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, handedOn);

    StreamedText text;
    QStringList seen;
    // Streaming stays off here, so each setSource hands on at once and `seen` records every call
    // in order.
    connect(&text, &StreamedText::appended, this, [&seen](const QString &piece) { seen.append(piece); });
    connect(&text, &StreamedText::replaced, this, [&seen] { seen.append(u"="_s); });
    for (const QString &source : sources) {
        text.setSource(source);
    }
    QCOMPARE(seen, handedOn);
}

// The type under test needs no GUI, so a core application suffices.
QTEST_GUILESS_MAIN(TestStreamedText)
#include "tst_streamedtext.moc"
