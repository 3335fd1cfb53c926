#include "X11Clipboard.h"

#include "X11Support.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Targets that describe the selection or its owner rather than carry the
// contents; a few have side effects when requested (DELETE). Qt adds its
// own image alias for any owner offering an image format.
bool isBookkeepingFormat(const QString &format)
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
        u"DRAWABLE"_s,
        u"COLORMAP"_s,
        u"application/x-qt-image"_s,
    };
    return formats.contains(format);
}

const QString passwordManagerHint = u"x-kde-passwordManagerHint"_s;

// Each attempt waits a few milliseconds for Qt to catch up.
constexpr int claimAttempts = 50;

bool ownsSelection(xcb_connection_t *connection)
{
    const X11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, X11::atom(connection, "CLIPBOARD")), nullptr));
    if (!owner) {
        return false;
    }
    // Every window of a client carries its resource base.
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return owner->owner != XCB_WINDOW_NONE && (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

}

X11Clipboard::X11Clipboard(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) {
            ++m_changeCount;
        }
    });
}

std::optional<QList<ClipboardItem>> X11Clipboard::items() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool owned = clipboard->ownsClipboard();
    const QPointer<const QMimeData> data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data) {
        return std::nullopt;
    }
    const QStringList formats = data->formats();
    // Another owner that lists nothing, or no owner at all.
    if (formats.isEmpty() && !owned) {
        return std::nullopt;
    }
    ClipboardItem item;
    for (const QString &format : formats) {
        if (isBookkeepingFormat(format)) {
            continue;
        }
        if (!data) {
            break;
        }
        const QByteArray bytes = data->data(format);
        // Another owner's refusal reads as no bytes; what we wrote ourselves
        // is kept as written.
        if (bytes.isEmpty() && !owned) {
            continue;
        }
        item.insert(format, bytes);
    }
    return QList<ClipboardItem> { item };
}

void X11Clipboard::clearContents()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Qt gives up only an ownership of its own, so another owner's contents
    // are taken over first. Leaving the selection ownerless directly would
    // stamp it with a time Qt has not seen, and the server would then refuse
    // Qt's next claim.
    if (!clipboard->ownsClipboard()) {
        claim({});
    }
    clipboard->clear(QClipboard::Clipboard);
}

void X11Clipboard::writeItems(const QList<ClipboardItem> &items)
{
    if (items.isEmpty()) {
        clearContents();
        return;
    }
    Formats formats;
    for (const ClipboardItem &item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            const bool known = std::any_of(formats.cbegin(), formats.cend(), [&](const auto &format) { return format.first == it.key(); });
            if (!known) {
                formats.append({ it.key(), it.value() });
            }
        }
    }
    claim(formats);
}

bool X11Clipboard::claim(const Formats &formats)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    xcb_connection_t *connection = X11::connection();
    for (int attempt = 0;; ++attempt) {
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : formats) {
            data->setData(format, bytes);
        }
        clipboard->setMimeData(data, QClipboard::Clipboard);
        if (!connection || ownsSelection(connection)) {
            return true;
        }
        if (attempt == claimAttempts) {
            // Qt believes it owns what the server refused; set it straight.
            clipboard->clear(QClipboard::Clipboard);
            return false;
        }
        // Qt stamps its claim with the time of the last event it handled. A
        // change made since then by another program makes the server refuse
        // the claim until Qt has handled the notice of that change.
        QThread::msleep(2);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

std::optional<QString> X11Clipboard::string() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

void X11Clipboard::setTransientString(const QString &text)
{
    // Clipboard managers (Klipper and the ones following it) leave content
    // with this hint out of their history.
    claim({ { u"text/plain"_s, text.toUtf8() }, { passwordManagerHint, QByteArrayLiteral("secret") } });
}

bool X11Clipboard::ownsContents() const
{
    return QGuiApplication::clipboard()->ownsClipboard();
}
