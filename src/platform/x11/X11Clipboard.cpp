#include "X11Clipboard.h"

#include "ClipboardFormats.h"
#include "WorkerThread.h"
#include "X11SelectionRead.h"
#include "X11Support.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// As long as Qt's own clipboard waits for a slow owner.
constexpr auto readTimeout = 5s;

// Each attempt waits a few milliseconds for Qt to catch up.
constexpr int claimAttempts = 50;
constexpr auto claimPause = 2ms;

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

// What we serve ourselves, as Qt holds it: every byte as it was written.
ClipboardRead ownItems()
{
    const QPointer<const QMimeData> data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) {
        return ClipboardRead();
    }
    ClipboardItem item;
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (!ClipboardFormats::isBookkeeping(format)) {
            item.insert(format, data->data(format));
        }
    }
    return ClipboardRead { ClipboardRead::Outcome::read, { item } };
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

X11Clipboard::~X11Clipboard() = default;

WorkerThread &X11Clipboard::worker() const
{
    // Started when another program's clipboard is first read, not with
    // every program that might.
    if (!m_worker) {
        m_worker = std::make_unique<WorkerThread>(u"Clipboard reader"_s);
    }
    return *m_worker;
}

X11::SelectionReader &X11Clipboard::reader() const
{
    // A connection the server closed is opened afresh.
    if (!m_reader || !m_reader->isValid()) {
        m_reader = std::make_unique<X11::SelectionReader>();
    }
    return *m_reader;
}

QCoro::Task<ClipboardRead> X11Clipboard::items() const
{
    if (QGuiApplication::clipboard()->ownsClipboard()) {
        co_return ownItems();
    }
    const X11::Deadline deadline = std::chrono::steady_clock::now() + readTimeout;
    auto read = worker().run([this, deadline] { return X11::readSelectionItems(reader(), "CLIPBOARD", deadline); });
    co_return co_await read;
}

QCoro::Task<std::optional<QString>> X11Clipboard::string() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard()) {
        const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText()) {
            co_return std::nullopt;
        }
        co_return data->text();
    }
    const X11::Deadline deadline = std::chrono::steady_clock::now() + readTimeout;
    auto read = worker().run([this, deadline] { return X11::readSelectionString(reader(), "CLIPBOARD", deadline); });
    co_return co_await read;
}

QCoro::Task<> X11Clipboard::clearContents()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Qt gives up only an ownership of its own, so another owner's contents
    // are taken over first. Leaving the selection ownerless directly would
    // stamp it with a time Qt has not seen, and the server would then refuse
    // Qt's next claim.
    if (!clipboard->ownsClipboard()) {
        QCoro::Task<bool> claimed = claim(Formats());
        co_await claimed;
    }
    clipboard->clear(QClipboard::Clipboard);
}

QCoro::Task<> X11Clipboard::writeItems(QList<ClipboardItem> items)
{
    if (items.isEmpty()) {
        QCoro::Task<> cleared = clearContents();
        co_await cleared;
        co_return;
    }
    Formats formats = ClipboardFormats::merged(items);
    QCoro::Task<bool> claimed = claim(std::move(formats));
    co_await claimed;
}

QCoro::Task<bool> X11Clipboard::claim(Formats formats)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    xcb_connection_t *connection = X11::connection();
    for (int attempt = 0;; ++attempt) {
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : std::as_const(formats)) {
            data->setData(format, bytes);
        }
        clipboard->setMimeData(data, QClipboard::Clipboard);
        if (!connection || ownsSelection(connection)) {
            co_return true;
        }
        if (attempt == claimAttempts) {
            // Qt believes it owns what the server refused; set it straight.
            clipboard->clear(QClipboard::Clipboard);
            co_return false;
        }
        // Qt stamps its claim with the time of the last event it handled. A
        // change made since then by another program makes the server refuse
        // the claim until Qt has handled the notice of that change, which
        // the event loop does meanwhile.
        co_await QCoro::sleepFor(claimPause);
    }
}

QCoro::Task<> X11Clipboard::setTransientString(QString text)
{
    QCoro::Task<bool> claimed = claim(ClipboardFormats::transientText(text));
    co_await claimed;
}

bool X11Clipboard::ownsContents() const
{
    return QGuiApplication::clipboard()->ownsClipboard();
}
