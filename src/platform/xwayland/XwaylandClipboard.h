#pragma once

#include "Clipboard.h"
#include "ClipboardFormats.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class WorkerThread;

// The clipboard of an X server we do not run on: Xwayland's under a Wayland
// compositor that bridges its selections (GNOME), where Qt on Wayland can
// only reach the clipboard while a window of ours has the focus. A
// connection of our own with a window of its own owns CLIPBOARD and serves
// what we put there, from the event loop; another owner's contents are read
// on a worker thread with a second connection, within a time limit. Changes
// of CLIPBOARD and PRIMARY are followed through XFixes. Main thread only.
class XwaylandClipboard : public QObject, public Clipboard
{
    Q_OBJECT

public:
    // A running server answers at once; this bounds a hung one.
    static constexpr std::chrono::milliseconds connectLimit { 1000 };

    // Connects to the server of DISPLAY, waiting at most `limit` for it to
    // answer.
    explicit XwaylandClipboard(std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~XwaylandClipboard() override;

    // Whether the server answered, with the selection extension we need.
    bool isAvailable() const;

    QCoro::Task<ClipboardRead> items() const override;
    qint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<> clearContents() override;
    // Several items are merged into one; a type keeps the first item's bytes.
    QCoro::Task<> writeItems(QList<ClipboardItem> items) override;
    QCoro::Task<std::optional<QString>> string() const override;
    QCoro::Task<> setTransientString(QString text) override;
    bool ownsContents() const override { return m_owned; }

    // The primary selection's text; nullopt when there is none or its owner
    // does not hand it over within `timeout`.
    QCoro::Task<std::optional<QString>> primaryString(std::chrono::milliseconds timeout) const;

Q_SIGNALS:
    // Another selection was made, or the last one cleared.
    void primarySelectionChanged();
    // The server's time, learned from a property change on our window.
    void serverTimeSeen(quint32 time);

private:
    struct Connection;
    using Formats = ClipboardFormats::Formats;

    enum class Events {
        // From the socket as well.
        read,
        // Only those already read along with a reply.
        queued,
    };
    void dispatch(Events events);
    QCoro::Task<std::optional<quint32>> serverTime();
    QCoro::Task<bool> claim(Formats formats);
    WorkerThread &worker() const;
    QCoro::Task<std::optional<QString>> readString(const char *selection, std::chrono::steady_clock::time_point deadline) const;

    std::unique_ptr<Connection> m_connection;
    bool m_owned = false;
    qint64 m_changeCount = 0;
    mutable std::unique_ptr<WorkerThread> m_worker;
};
