/*
 * Data-driven Qt tests of the clipboard format helpers. merged is expected to flatten a list of
 * items into one list of format and bytes pairs, with each type given once. isBookkeeping sorts
 * out the X11 and Qt names that carry no contents. textBytes picks text from a formats list by a
 * fixed preference. transientText builds text together with the hint. Each _data slot fills rows
 * that QTest feeds, one run per row, to the slot of the same name, and no state is shared between
 * slots.
 */
#include "ClipboardFormats.h"

#include <QMap>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using ClipboardFormats::Formats;
using FormatMap = QMap<QString, QByteArray>;

// The formats every clipboard writes: items merged into one, the names
// that are not contents, and text that is not to be kept.
class TestClipboardFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merged_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<FormatMap>("expected");

        QTest::newRow("no items") << QList<ClipboardItem> {} << FormatMap {};
        QTest::newRow("one item, every format") << QList<ClipboardItem> { { { u"text/plain"_s, "a" }, { u"text/html"_s, "<b>a</b>" } } }
                                                << FormatMap { { u"text/plain"_s, "a" }, { u"text/html"_s, "<b>a</b>" } };
        // The second item adds image/png, but its text/plain is dropped. So merging goes type by
        // type, not item by item.
        QTest::newRow("a type keeps the first item's bytes")
            << QList<ClipboardItem> { { { u"text/plain"_s, "first" } }, { { u"text/plain"_s, "second" }, { u"image/png"_s, "png" } } }
            << FormatMap { { u"text/plain"_s, "first" }, { u"image/png"_s, "png" } };
        // An empty QByteArray still claims the type for the first item, so the second item's
        // "later" is not used.
        QTest::newRow("empty bytes are still the first item's") << QList<ClipboardItem> { { { u"text/plain"_s, QByteArray() } },
            { { u"text/plain"_s, "later" } } } << FormatMap { { u"text/plain"_s, QByteArray() } };
        // Items with no formats add nothing and do not stop later items from being read.
        QTest::newRow("empty items between") << QList<ClipboardItem> { {}, { { u"text/uri-list"_s, "file:///a\r\n" } }, {} }
                                             << FormatMap { { u"text/uri-list"_s, "file:///a\r\n" } };
    }

    void merged()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(FormatMap, expected);

        const Formats formats = ClipboardFormats::merged(items);
        FormatMap found;
        // found is a QMap, which would quietly overwrite a duplicate key. The check before each
        // insert is what catches a type offered twice, since the final QCOMPARE alone would miss
        // it.
        for (const auto &[format, bytes] : formats) {
            QVERIFY2(!found.contains(format), qPrintable(format + u" offered twice"_s));
            found.insert(format, bytes);
        }
        // QMap orders by key, so the order in which merged lists the types does not affect this
        // comparison.
        QCOMPARE(found, expected);
    }

    void bookkeeping_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("bookkeeping");

        QTest::newRow("TARGETS") << u"TARGETS"_s << true;
        QTest::newRow("TIMESTAMP") << u"TIMESTAMP"_s << true;
        QTest::newRow("MULTIPLE") << u"MULTIPLE"_s << true;
        QTest::newRow("SAVE_TARGETS") << u"SAVE_TARGETS"_s << true;
        QTest::newRow("DELETE, which would empty the owner") << u"DELETE"_s << true;
        QTest::newRow("the owner's host") << u"HOST_NAME"_s << true;
        QTest::newRow("a drawable") << u"PIXMAP"_s << true;
        QTest::newRow("Qt's image alias") << u"application/x-qt-image"_s << true;
        QTest::newRow("plain text") << u"text/plain"_s << false;
        QTest::newRow("X11's UTF-8 text") << u"UTF8_STRING"_s << false;
        QTest::newRow("X11's Latin-1 text") << u"STRING"_s << false;
        QTest::newRow("an image") << u"image/png"_s << false;
        QTest::newRow("the password manager hint") << u"x-kde-passwordManagerHint"_s << false;
        // Matching is by exact case: lower-case "targets" is treated as contents.
        QTest::newRow("names are matched by case") << u"targets"_s << false;
    }

    void bookkeeping()
    {
        QFETCH(QString, format);
        QFETCH(bool, bookkeeping);
        QCOMPARE(ClipboardFormats::isBookkeeping(format), bookkeeping);
    }

    void textBytes_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<std::optional<QByteArray>>("expected");

        // text/plain;charset=utf-8 wins although it comes second. The chosen entry depends on a
        // preference among names, not on its position in the list.
        QTest::newRow("UTF-8 text before plain text, whatever the order")
            << Formats { { u"text/plain"_s, "plain" }, { u"text/plain;charset=utf-8"_s, "utf-8" } } << std::optional<QByteArray>("utf-8");
        QTest::newRow("plain text before X11's name")
            << Formats { { u"UTF8_STRING"_s, "x11" }, { u"text/plain"_s, "plain" } } << std::optional<QByteArray>("plain");
        QTest::newRow("X11's name alone") << Formats { { u"UTF8_STRING"_s, "x11" } } << std::optional<QByteArray>("x11");
        // HTML is not taken as text, so with none of the text names present the result is nullopt.
        QTest::newRow("no text") << Formats { { u"text/html"_s, "<i>x</i>" }, { u"image/png"_s, "png" } } << std::optional<QByteArray>();
    }

    void textBytes()
    {
        QFETCH(Formats, formats);
        QFETCH(std::optional<QByteArray>, expected);
        QCOMPARE(ClipboardFormats::textBytes(formats), expected);
    }

    // What is put on the clipboard for a moment reads back as its text and
    // carries the hint that keeps it out of clipboard histories.
    void transientText()
    {
        // Umlauts, a three-byte check mark and a four-byte emoji make sure the bytes read back are
        // the full UTF-8 encoding, not Latin-1 or a cut-off string.
        const QString text = u"Grüße ✓ 🔥"_s;
        const Formats formats = ClipboardFormats::transientText(text);
        QCOMPARE(ClipboardFormats::textBytes(formats), std::optional(text.toUtf8()));
        // Formats is a sequence of pairs, not a map, so the hint is found by a linear search.
        const auto hint = std::find_if(
            formats.cbegin(), formats.cend(), [](const auto &format) { return format.first == ClipboardFormats::passwordManagerHint; });
        QVERIFY(hint != formats.cend());
        QCOMPARE(hint->second, QByteArray("secret"));
    }
};

QTEST_GUILESS_MAIN(TestClipboardFormats)
#include "tst_clipboardformats.moc"
