#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for the panel controller: whether Replace is offered, and close().
class PanelControllerDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canReplace MEMBER m_canReplace NOTIFY canReplaceChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE void close() { Q_EMIT closeCalled(); }

Q_SIGNALS:
    void canReplaceChanged();
    void closeCalled();

private:
    bool m_canReplace = true;
};

// Stands in for the application object the panel view talks to. Every call
// the view makes is written to `calls`, in order.
class PanelAppDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPanelNotice MEMBER m_hasPanelNotice NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeNeedsAccessibility MEMBER m_panelNoticeNeedsAccessibility NOTIFY panelNoticeChanged)
    Q_PROPERTY(QString panelNoticeMessage MEMBER m_panelNoticeMessage NOTIFY panelNoticeChanged)
    Q_PROPERTY(QObject *settings MEMBER m_settings CONSTANT)
    Q_PROPERTY(QObject *panelController READ panelController CONSTANT)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    explicit PanelAppDouble(QObject *settings, QObject *parent = nullptr);

    QObject *panelController() { return &m_panelController; }
    QStringList calls() const { return m_calls; }

    Q_INVOKABLE void replaceFromPanel();
    Q_INVOKABLE void translateClipboard();
    Q_INVOKABLE void copyToClipboard(const QString &text);
    Q_INVOKABLE void openAccessibilitySettings();

Q_SIGNALS:
    void panelNoticeChanged();
    void callsChanged();

private:
    void record(const QString &call);

    bool m_hasPanelNotice = false;
    bool m_panelNoticeNeedsAccessibility = false;
    QString m_panelNoticeMessage;
    QObject *m_settings;
    QStringList m_calls;
    PanelControllerDouble m_panelController;
};
