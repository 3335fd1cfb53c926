#pragma once

#include "Clipboard.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The names every clipboard of ours writes and reads contents under, kept
// in one place so that each offers the same formats.
namespace ClipboardFormats {

// One item's formats in the order they are offered.
using Formats = QList<std::pair<QString, QByteArray>>;

inline constexpr QLatin1StringView plainText { "text/plain" };
inline constexpr QLatin1StringView utf8Text { "text/plain;charset=utf-8" };
// X11's name for UTF-8 text; X programs list it through Xwayland too.
inline constexpr QLatin1StringView x11Utf8Text { "UTF8_STRING" };
inline constexpr QLatin1StringView uriList { "text/uri-list" };
// Clipboard managers (Klipper and the ones following it) leave content with
// this hint out of their history.
inline constexpr QLatin1StringView passwordManagerHint { "x-kde-passwordManagerHint" };

// Several items as one item's formats: a clipboard holds one item, so a
// type keeps the first item's bytes.
Formats merged(const QList<ClipboardItem> &items);

// Names that describe the selection or its owner rather than carry the
// contents; a few have side effects when requested (DELETE). Qt adds its
// own image alias for any owner offering an image format.
bool isBookkeeping(const QString &format);

// Text put on the clipboard for a moment, marked to be left out of a
// clipboard manager's history.
Formats transientText(const QString &text);

// The bytes of the first text format in `formats`, UTF-8 ones first.
std::optional<QByteArray> textBytes(const Formats &formats);

}
