/*
 * Builds and reads the format lists the clipboards exchange: merging several items into one,
 * spotting protocol bookkeeping names, marking transient text, and picking text bytes by
 * preference.
 */
#include "ClipboardFormats.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ClipboardFormats {

Formats merged(const QList<ClipboardItem> &items)
{
    Formats formats;
    for (const ClipboardItem &item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            // A linear search keeps the order in which names first appear across items, and a
            // later item's bytes for a name already seen are dropped: items {text/plain: "a"} and
            // {text/plain: "b", text/uri-list: ...} give text/plain "a", then the URI list.
            const bool known = std::any_of(formats.cbegin(), formats.cend(), [&](const auto &format) { return format.first == it.key(); });
            if (!known) {
                formats.append({ it.key(), it.value() });
            }
        }
    }
    return formats;
}

bool isBookkeeping(const QString &format)
{
    static const QSet<QString> formats {
        u"TARGETS"_s,
        u"MULTIPLE"_s,
        u"TIMESTAMP"_s,
        u"SAVE_TARGETS"_s,
        u"DELETE"_s,
        u"INSERT_SELECTION"_s,
        u"INSERT_PROPERTY"_s,
        u"LENGTH"_s,
        u"LIST_LENGTH"_s,
        u"CLIENT_WINDOW"_s,
        u"HOST_NAME"_s,
        u"IP_ADDRESS"_s,
        u"DECNET_ADDRESS"_s,
        u"OWNER_OS"_s,
        u"USER"_s,
        u"PROCESS"_s,
        u"TASK"_s,
        u"NAME"_s,
        u"CLASS"_s,
        u"CHARACTER_POSITION"_s,
        u"LINE_NUMBER"_s,
        u"COLUMN_NUMBER"_s,
        u"SPAN"_s,
        u"BITMAP"_s,
        u"PIXMAP"_s,
        u"DRAWABLE"_s,
        u"COLORMAP"_s,
        u"application/x-qt-image"_s,
    };
    return formats.contains(format);
}

Formats transientText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The same UTF-8 bytes go under both text names, and the hint carries a fixed value.
    return { { utf8Text, utf8 }, { plainText, utf8 }, { passwordManagerHint, QByteArrayLiteral("secret") } };
}

std::optional<QByteArray> textBytes(const Formats &formats)
{
    // The first name found in this order wins, whatever its place in `formats`; when none is found
    // the result is nullopt.
    for (const QLatin1StringView name : { utf8Text, plainText, x11Utf8Text }) {
        const auto found = std::find_if(formats.cbegin(), formats.cend(), [&](const auto &format) { return format.first == name; });
        if (found != formats.cend()) {
            return found->second;
        }
    }
    return std::nullopt;
}

}
