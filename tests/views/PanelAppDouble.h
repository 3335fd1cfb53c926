/*
 * Declares a test double of the application interface for panel view tests. Five panel properties
 * can be written from QML and are read back through the interface overrides. Each action the view
 * can invoke is recorded as a string in calls and does nothing else. The four notice properties
 * share panelNoticeChanged, so setting any one of them makes bindings re-read all four. The
 * remaining interface queries return fixed answers.
 */
#pragma once

#include "AppInterface.h"

#include <QString>
#include <QStringList>

// Stands in for the application object the panel view talks to. The panel's
// state can be set from QML; every call the view makes is written to
// `calls`, in order.
class PanelAppDouble : public AppInterface
{
    Q_OBJECT
    Q_PROPERTY(bool hasPanelNotice READ hasPanelNotice WRITE setHasPanelNotice NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeNeedsAccessibility READ panelNoticeNeedsAccessibility WRITE setPanelNoticeNeedsAccessibility NOTIFY
            panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeBesideResult READ panelNoticeBesideResult WRITE setPanelNoticeBesideResult NOTIFY panelNoticeChanged)
    Q_PROPERTY(QString panelNoticeMessage READ panelNoticeMessage WRITE setPanelNoticeMessage NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelCanReplace READ panelCanReplace WRITE setPanelCanReplace NOTIFY panelCanReplaceChanged)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    explicit PanelAppDouble(SettingsStore *settings, QObject *parent = nullptr);

    // Returns the list by value, so a caller's copy does not grow with later calls.
    QStringList calls() const { return m_calls; }

    // Gives back the store passed at construction; the double does not take ownership of it.
    SettingsStore *settings() override { return m_settings; }
    // Fixed answers: accessibility trusted, hot key registered and no local model message, so
    // those notices never appear on their own.
    bool accessibilityTrusted() const override { return true; }
    QString localModelMessageText() const override { return {}; }
    bool hasLocalModelMessage() const override { return false; }
    bool hotKeyRegistered() const override { return true; }
    bool hasPanelNotice() const override { return m_hasPanelNotice; }
    bool panelNoticeNeedsAccessibility() const override { return m_panelNoticeNeedsAccessibility; }
    bool panelNoticeBesideResult() const override { return m_panelNoticeBesideResult; }
    QString panelNoticeMessage() const override { return m_panelNoticeMessage; }
    bool panelCanReplace() const override { return m_panelCanReplace; }
    // There is no clipboard or keyboard layout: both return nullptr, so the view under test must
    // work without them.
    Clipboard *clipboard() const override { return nullptr; }
    KeyboardLayout *keyboardLayout() const override { return nullptr; }

    void setHasPanelNotice(bool hasNotice);
    void setPanelNoticeNeedsAccessibility(bool needsAccessibility);
    void setPanelNoticeBesideResult(bool besideResult);
    void setPanelNoticeMessage(const QString &message);
    void setPanelCanReplace(bool canReplace);

    bool registerHotKey() override;
    void unregisterHotKeys() override;
    void openSettings() override;
    void openAccessibilitySettings() override;
    void copyToClipboard(const QString &text) override;
    void translateClipboard() override;
    void replaceFromPanel() override;
    void closePanel() override;
    void prewarmLocalModel() override;

Q_SIGNALS:
    void callsChanged();

private:
    void record(const QString &call);

    SettingsStore *m_settings;
    bool m_hasPanelNotice = false;
    bool m_panelNoticeNeedsAccessibility = false;
    bool m_panelNoticeBesideResult = false;
    QString m_panelNoticeMessage;
    // Replacing starts allowed, while the notice flags start false with an empty message.
    bool m_panelCanReplace = true;
    QStringList m_calls;
};
