#pragma once

#include "Clipboard.h"
#include "ClipboardFormats.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
class QSocketNotifier;

// The Wayland clipboard through the wlr data-control protocol, which lets a
// client read and set the selection without having the keyboard focus, on
// a Wayland connection of its own. The compositor must offer the protocol
// (KWin does); isAvailable() says whether it does. One item per clipboard,
// its types the offer's MIME types. Reads and writes go through pipes to
// the other program and never block.
class DataControlClipboard : public QObject, public Clipboard
{
    Q_OBJECT

public:
    // Connects to the compositor of WAYLAND_DISPLAY.
    explicit DataControlClipboard(QObject *parent = nullptr);
    ~DataControlClipboard() override;

    bool isAvailable() const { return m_device != nullptr; }

    QCoro::Task<ClipboardRead> items() const override;
    qint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<> clearContents() override;
    // Several items are merged into one; a type keeps the first item's bytes.
    QCoro::Task<> writeItems(QList<ClipboardItem> items) override;
    QCoro::Task<std::optional<QString>> string() const override;
    QCoro::Task<> setTransientString(QString text) override;
    bool ownsContents() const override { return m_source != nullptr; }

    // The primary selection's text (what was selected last anywhere); nullopt
    // when there is none or its owner does not hand it over within `timeout`.
    QCoro::Task<std::optional<QString>> primaryString(std::chrono::milliseconds timeout) const;

Q_SIGNALS:
    // Another selection was made, or the last one cleared.
    void primarySelectionChanged();

private:
    using Formats = ClipboardFormats::Formats;

    static void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void registryGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    static void deviceDataOffer(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer);
    static void deviceSelection(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer);
    static void deviceFinished(void *data, zwlr_data_control_device_v1 *device);
    static void devicePrimarySelection(void *data, zwlr_data_control_device_v1 *device, zwlr_data_control_offer_v1 *offer);
    static void offerType(void *data, zwlr_data_control_offer_v1 *offer, const char *type);
    static void sourceSend(void *data, zwlr_data_control_source_v1 *source, const char *type, int32_t fd);
    static void sourceCancelled(void *data, zwlr_data_control_source_v1 *source);

    void dispatch();
    void flush() const;
    void setSource(Formats formats);
    // The offer's bytes of `type`, nullopt past the deadline or `maxBytes`.
    QCoro::Task<std::optional<QByteArray>> receive(
        zwlr_data_control_offer_v1 *offer, QString type, std::chrono::steady_clock::time_point deadline, qsizetype maxBytes) const;
    QCoro::Task<std::optional<QString>> readString() const;
    QCoro::Task<std::optional<QString>> offerText(zwlr_data_control_offer_v1 *offer, std::chrono::steady_clock::time_point deadline) const;

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_data_control_manager_v1 *m_manager = nullptr;
    zwlr_data_control_device_v1 *m_device = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Offers announced, with the types each has listed so far.
    QHash<zwlr_data_control_offer_v1 *, QStringList> m_offers;
    zwlr_data_control_offer_v1 *m_selection = nullptr;
    zwlr_data_control_offer_v1 *m_primary = nullptr;
    zwlr_data_control_source_v1 *m_source = nullptr;
    Formats m_served;
    qint64 m_changeCount = 0;
};
