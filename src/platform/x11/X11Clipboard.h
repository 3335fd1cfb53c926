#pragma once

#include "Clipboard.h"
#include "ClipboardFormats.h"

#include <QObject>

#include <memory>

class WorkerThread;
namespace X11 {
class SelectionReader;
}

// The X11 CLIPBOARD selection. X11 has one item per clipboard; its types are
// the selection's targets under Qt's names. Another program's contents are
// read on a thread of our own with a connection of its own, within a time
// limit; what we serve ourselves is read from Qt, and writes go through Qt,
// which then serves them.
class X11Clipboard : public QObject, public Clipboard
{
    Q_OBJECT

public:
    explicit X11Clipboard(QObject *parent = nullptr);
    ~X11Clipboard() override;

    QCoro::Task<ClipboardRead> items() const override;
    qint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<> clearContents() override;
    // Several items are merged into one; a type keeps the first item's bytes.
    QCoro::Task<> writeItems(QList<ClipboardItem> items) override;
    QCoro::Task<std::optional<QString>> string() const override;
    QCoro::Task<> setTransientString(QString text) override;
    bool ownsContents() const override;

private:
    using Formats = ClipboardFormats::Formats;
    static QCoro::Task<bool> claim(Formats formats);

    WorkerThread &worker() const;
    // The reader's connection, opened on the worker when first needed.
    X11::SelectionReader &reader() const;

    qint64 m_changeCount = 0;
    mutable std::unique_ptr<X11::SelectionReader> m_reader;
    // Last, so it is gone (its calls finished) before the reader goes.
    mutable std::unique_ptr<WorkerThread> m_worker;
};
