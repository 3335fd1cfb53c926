/*
 * A clipboard over the wlr data-control protocol on a Wayland connection of its own. The
 * constructor binds the manager and the seat from the registry, makes the data device, and hands
 * the connection's fd to a socket notifier whose dispatch runs the static callbacks with `this` as
 * their data. Those callbacks keep m_offers (each offer with its announced types), m_selection and
 * m_primary up to date. setSource sets our own source, whose bytes sourceSend writes through
 * pipes. Reads ask the offer for one type at a time and await PipeTransfer::readAll against a
 * deadline, so nothing blocks the event loop.
 */
#include "DataControlClipboard.h"

#include "ClipboardFormats.h"
#include "PipeTransfer.h"
#include "SelectionReadBudget.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcDataControl, "tralvento.clipboard")

namespace {

// As long as a slow owner may take to hand everything over.
constexpr auto readTimeout = 5s;
// As long as a reader may take to take what we serve.
constexpr auto serveTimeout = 10s;

using ClipboardFormats::plainText;
using ClipboardFormats::utf8Text;

}

DataControlClipboard::DataControlClipboard(QObject *parent) : QObject(parent)
{
    // Null connects to the compositor of WAYLAND_DISPLAY. On failure every pointer stays null, so
    // isAvailable() is false and the destructor returns at once.
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        return;
    }
    // The listeners are static because libwayland keeps the listener's address for as long as the
    // proxy lives.
    static const wl_registry_listener registry { &DataControlClipboard::registryGlobal, &DataControlClipboard::registryGlobalRemove };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registry, this);
    // The globals, then what binding them announced: the compositor answers
    // these at once.
    wl_display_roundtrip(m_display);
    // Without both globals no device is made and no notifier started: isAvailable() stays false,
    // setSource returns early, and the connection is never read again.
    if (!m_manager || !m_seat) {
        qCInfo(lcDataControl, "The compositor offers no data-control clipboard");
        return;
    }
    static const zwlr_data_control_device_v1_listener device { &DataControlClipboard::deviceDataOffer,
        &DataControlClipboard::deviceSelection, &DataControlClipboard::deviceFinished, &DataControlClipboard::devicePrimarySelection };
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
    zwlr_data_control_device_v1_add_listener(m_device, &device, this);
    // The second roundtrip brings in the device's first data offers and selection, so m_selection
    // already stands for the current clipboard at the first read.
    wl_display_roundtrip(m_display);

    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DataControlClipboard::dispatch);
}

DataControlClipboard::~DataControlClipboard()
{
    if (!m_display) {
        return;
    }
    // The notifier goes first so that no dispatch can run on objects that are being destroyed.
    delete m_notifier;
    for (auto it = m_offers.cbegin(); it != m_offers.cend(); ++it) {
        zwlr_data_control_offer_v1_destroy(it.key());
    }
    // The selection and primary offers are normally keys of m_offers and were destroyed above;
    // they are destroyed here only when they are not, so that none is destroyed twice.
    if (m_selection && !m_offers.contains(m_selection)) {
        zwlr_data_control_offer_v1_destroy(m_selection);
    }
    if (m_primary && !m_offers.contains(m_primary)) {
        zwlr_data_control_offer_v1_destroy(m_primary);
    }
    if (m_source) {
        zwlr_data_control_source_v1_destroy(m_source);
    }
    if (m_device) {
        zwlr_data_control_device_v1_destroy(m_device);
    }
    if (m_manager) {
        zwlr_data_control_manager_v1_destroy(m_manager);
    }
    if (m_seat) {
        wl_seat_destroy(m_seat);
    }
    wl_registry_destroy(m_registry);
    // The flush sends the destroy requests to the compositor before the connection closes.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void DataControlClipboard::registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *self = static_cast<DataControlClipboard *>(data);
    // Only the first manager is bound, at no more than version 2: a compositor that advertises 3
    // is bound at 2, and one that advertises 1 is bound at 1.
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_manager) {
        self->m_manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
        // The first seat is the user's keyboard and pointer.
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void DataControlClipboard::registryGlobalRemove(void *data, wl_registry *registry, uint32_t name)
{
    Q_UNUSED(data)
    Q_UNUSED(registry)
    Q_UNUSED(name)
}

// A data_offer arrives before the selection event that names it. It is registered here with no
// types, and offerType fills them in as they are announced.
void DataControlClipboard::deviceDataOffer(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer)
{
    Q_UNUSED(device)
    auto *self = static_cast<DataControlClipboard *>(data);
    static const zwlr_data_control_offer_v1_listener listener { &DataControlClipboard::offerType };
    self->m_offers.insert(offer, {});
    zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
}

// A different offer replaces the old one, which is removed from m_offers and destroyed. The offer
// may be null when the clipboard was cleared. The change count rises on every selection event.
void DataControlClipboard::deviceSelection(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer)
{
    Q_UNUSED(device)
    auto *self = static_cast<DataControlClipboard *>(data);
    if (self->m_selection && self->m_selection != offer) {
        self->m_offers.remove(self->m_selection);
        zwlr_data_control_offer_v1_destroy(self->m_selection);
    }
    self->m_selection = offer;
    ++self->m_changeCount;
}

// Once the device is gone, isAvailable() turns false and setSource does nothing. The offers
// already held are kept until the destructor.
void DataControlClipboard::deviceFinished(void *data, zwlr_data_control_device_v1 *device)
{
    auto *self = static_cast<DataControlClipboard *>(data);
    qCInfo(lcDataControl, "The compositor ended the data-control clipboard");
    zwlr_data_control_device_v1_destroy(device);
    self->m_device = nullptr;
}

// This works like deviceSelection, but for the primary selection: it emits a signal instead of
// counting.
void DataControlClipboard::devicePrimarySelection(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer)
{
    Q_UNUSED(device)
    auto *self = static_cast<DataControlClipboard *>(data);
    if (self->m_primary && self->m_primary != offer) {
        self->m_offers.remove(self->m_primary);
        zwlr_data_control_offer_v1_destroy(self->m_primary);
    }
    self->m_primary = offer;
    Q_EMIT self->primarySelectionChanged();
}

void DataControlClipboard::offerType(void *data, zwlr_data_control_offer_v1 *offer, const char *type)
{
    auto *self = static_cast<DataControlClipboard *>(data);
    const QString name = QString::fromUtf8(type);
    // Bookkeeping types are never stored, so items() never reads them. The other types keep the
    // order the owner announced them in.
    if (!ClipboardFormats::isBookkeeping(name)) {
        self->m_offers[offer].append(name);
    }
}

void DataControlClipboard::sourceSend(void *data, zwlr_data_control_source_v1 *source, const char *type, int32_t fd)
{
    auto *self = static_cast<DataControlClipboard *>(data);
    const QString name = QString::fromUtf8(type);
    QByteArray bytes;
    // Bytes are looked up only for our current source. A cancelled source, or a type we did not
    // serve, gets empty bytes, which are still written, and the fd is closed.
    if (source == self->m_source) {
        for (const auto &[format, formatBytes] : std::as_const(self->m_served)) {
            if (format == name) {
                bytes = formatBytes;
                break;
            }
        }
    }
    // The write goes on in the background with its own deadline, tied to this object's lifetime
    // through QCoro::connect.
    QCoro::connect(PipeTransfer::writeAll(fd, bytes, std::chrono::steady_clock::now() + serveTimeout), self, [name](bool done) {
        if (!done) {
            qCDebug(lcDataControl) << "A reader did not take" << name << "in time";
        }
    });
}

void DataControlClipboard::sourceCancelled(void *data, zwlr_data_control_source_v1 *source)
{
    auto *self = static_cast<DataControlClipboard *>(data);
    // A stale source, whose successor we already set, is destroyed here without touching the
    // current one's bytes.
    if (source == self->m_source) {
        self->m_source = nullptr;
        self->m_served.clear();
    }
    zwlr_data_control_source_v1_destroy(source);
}

void DataControlClipboard::dispatch()
{
    // prepare_read fails while events are still queued, so the queued ones are dispatched first.
    // The flush then sends what those callbacks asked for before the read.
    while (wl_display_prepare_read(m_display) != 0) {
        wl_display_dispatch_pending(m_display);
    }
    wl_display_flush(m_display);
    // A failed read means the connection is broken. Disabling the notifier stops it from firing
    // again and again on a dead fd.
    if (wl_display_read_events(m_display) < 0) {
        qCWarning(lcDataControl, "The Wayland connection of the clipboard broke");
        m_notifier->setEnabled(false);
        return;
    }
    wl_display_dispatch_pending(m_display);
    // This sends the requests the dispatched callbacks made, such as destroying an offer or
    // writing a selection.
    flush();
}

void DataControlClipboard::flush() const
{
    wl_display_flush(m_display);
}

void DataControlClipboard::setSource(Formats formats)
{
    if (!m_device) {
        return;
    }
    static const zwlr_data_control_source_v1_listener listener { &DataControlClipboard::sourceSend,
        &DataControlClipboard::sourceCancelled };
    zwlr_data_control_source_v1 *source = nullptr;
    // With empty formats the source stays null, so set_selection(null) clears the clipboard.
    // clearContents() goes this way.
    if (!formats.isEmpty()) {
        source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const auto &format : std::as_const(formats)) {
            zwlr_data_control_source_v1_offer(source, format.first.toUtf8().constData());
        }
    }
    // The previous source is cancelled by the compositor, and goes then.
    m_source = source;
    m_served = std::move(formats);
    zwlr_data_control_device_v1_set_selection(m_device, source);
    // Our own writes count as changes as well, as soon as they are made.
    ++m_changeCount;
    flush();
}

QCoro::Task<std::optional<QByteArray>> DataControlClipboard::receive(
    zwlr_data_control_offer_v1 *offer, QString type, std::chrono::steady_clock::time_point deadline, qsizetype maxBytes) const
{
    int fds[2];
    // The write end goes to the owner with the receive request, so ours is closed at once. The
    // read end then sees end-of-file when the owner closes its copy. The flush makes the request
    // leave now and not at the next dispatch.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        co_return std::nullopt;
    }
    zwlr_data_control_offer_v1_receive(offer, type.toUtf8().constData(), fds[1]);
    ::close(fds[1]);
    flush();
    QCoro::Task<std::optional<QByteArray>> reading = PipeTransfer::readAll(fds[0], deadline, maxBytes);
    co_return co_await std::move(reading);
}

QCoro::Task<ClipboardRead> DataControlClipboard::items() const
{
    // While we own the clipboard, it is answered from m_served, with no round trip through pipes.
    if (m_source) {
        ClipboardItem item;
        for (const auto &[format, bytes] : m_served) {
            item.insert(format, bytes);
        }
        co_return ClipboardRead { ClipboardRead::Outcome::read, { item } };
    }
    zwlr_data_control_offer_v1 *offer = m_selection;
    if (!offer) {
        co_return ClipboardRead { ClipboardRead::Outcome::nothing, {} };
    }
    // The types are copied because m_offers may change while the reads are being awaited.
    const QStringList types = m_offers.value(offer);
    const auto deadline = std::chrono::steady_clock::now() + readTimeout;
    // The object may be destroyed during an await; self is checked before each type.
    QPointer<const DataControlClipboard> self(this);
    SelectionReadBudget budget;
    ClipboardItem item;
    for (const QString &type : types) {
        // A new selection destroys the offer being read.
        if (!self || m_selection != offer) {
            co_return ClipboardRead { ClipboardRead::Outcome::incomplete, {} };
        }
        // The budget is shared across all of the item's types: each read may take only what the
        // earlier types left.
        QCoro::Task<std::optional<QByteArray>> reading = receive(offer, type, deadline, budget.left());
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        // A type that fails ends the whole read as incomplete. No part of the item is returned.
        if (!bytes) {
            qCInfo(lcDataControl) << "The clipboard's owner did not hand over" << type << "in time, or sent more than a read takes";
            co_return ClipboardRead { ClipboardRead::Outcome::incomplete, {} };
        }
        item.insert(type, budget.keep(*bytes));
    }
    co_return ClipboardRead { ClipboardRead::Outcome::read, { item } };
}

QCoro::Task<std::optional<QString>> DataControlClipboard::string() const
{
    // While we own the clipboard, the text comes from the served formats.
    if (m_source) {
        const std::optional<QByteArray> text = ClipboardFormats::textBytes(m_served);
        co_return text ? std::optional(QString::fromUtf8(*text)) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> reading = offerText(m_selection, std::chrono::steady_clock::now() + readTimeout);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> DataControlClipboard::primaryString(std::chrono::milliseconds timeout) const
{
    QCoro::Task<std::optional<QString>> reading = offerText(m_primary, std::chrono::steady_clock::now() + timeout);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> DataControlClipboard::offerText(
    zwlr_data_control_offer_v1 *offer, std::chrono::steady_clock::time_point deadline) const
{
    if (!offer) {
        co_return std::nullopt;
    }
    const QStringList types = m_offers.value(offer);
    // The first of these three that the offer lists is read, in the order utf8Text, x11Utf8Text,
    // plainText. An offer that lists plainText and x11Utf8Text gives its x11Utf8Text. An offer
    // that lists none of them gives nullopt.
    for (const QLatin1StringView type : { utf8Text, ClipboardFormats::x11Utf8Text, plainText }) {
        if (types.contains(type)) {
            QCoro::Task<std::optional<QByteArray>> reading = receive(offer, type, deadline, maximumSelectionReadBytes);
            const std::optional<QByteArray> bytes = co_await std::move(reading);
            // A type that the owner does not hand over in time yields nullopt. The other two types
            // are not tried.
            if (!bytes) {
                co_return std::nullopt;
            }
            co_return QString::fromUtf8(*bytes);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> DataControlClipboard::clearContents()
{
    setSource({});
    co_return;
}

QCoro::Task<> DataControlClipboard::writeItems(QList<ClipboardItem> items)
{
    // Writing finishes before the task returns: the compositor fetches the bytes later through
    // sourceSend.
    setSource(ClipboardFormats::merged(items));
    co_return;
}

QCoro::Task<> DataControlClipboard::setTransientString(QString text)
{
    setSource(ClipboardFormats::transientText(text));
    co_return;
}
