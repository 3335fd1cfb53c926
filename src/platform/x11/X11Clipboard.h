#pragma once

#include "Clipboard.h"

#include <QObject>

#include <utility>

// The X11 CLIPBOARD selection, through Qt's clipboard. X11 has one item per
// clipboard; its types are the selection's targets under Qt's names.
class X11Clipboard : public QObject, public Clipboard
{
    Q_OBJECT

public:
    explicit X11Clipboard(QObject *parent = nullptr);

    std::optional<QList<ClipboardItem>> items() const override;
    qint64 changeCount() const override { return m_changeCount; }
    void clearContents() override;
    // Several items are merged into one; a type keeps the first item's bytes.
    void writeItems(const QList<ClipboardItem> &items) override;
    std::optional<QString> string() const override;
    void setTransientString(const QString &text) override;
    bool ownsContents() const override;

private:
    using Formats = QList<std::pair<QString, QByteArray>>;
    bool claim(const Formats &formats);

    qint64 m_changeCount = 0;
};
