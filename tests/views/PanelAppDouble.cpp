/*
 * Implements the panel application double. Each setter stores its value and emits the matching
 * change signal, so QML bindings on the property update. Every action the view can invoke only
 * appends its name to the call list through record(), and none of them acts.
 */
#include "PanelAppDouble.h"

PanelAppDouble::PanelAppDouble(SettingsStore *settings, QObject *parent) : AppInterface(parent), m_settings(settings)
{
}

// Emits even when the value is unchanged, so every set from QML reaches the bindings.
void PanelAppDouble::setHasPanelNotice(bool hasNotice)
{
    m_hasPanelNotice = hasNotice;
    Q_EMIT panelNoticeChanged();
}

void PanelAppDouble::setPanelNoticeNeedsAccessibility(bool needsAccessibility)
{
    m_panelNoticeNeedsAccessibility = needsAccessibility;
    Q_EMIT panelNoticeChanged();
}

void PanelAppDouble::setPanelNoticeBesideResult(bool besideResult)
{
    m_panelNoticeBesideResult = besideResult;
    Q_EMIT panelNoticeChanged();
}

void PanelAppDouble::setPanelNoticeMessage(const QString &message)
{
    m_panelNoticeMessage = message;
    Q_EMIT panelNoticeChanged();
}

void PanelAppDouble::setPanelCanReplace(bool canReplace)
{
    m_panelCanReplace = canReplace;
    Q_EMIT panelCanReplaceChanged();
}

// Always reports success, so the view treats the hot key as registered.
bool PanelAppDouble::registerHotKey()
{
    record(QStringLiteral("registerHotKey"));
    return true;
}

void PanelAppDouble::unregisterHotKeys()
{
    record(QStringLiteral("unregisterHotKeys"));
}

void PanelAppDouble::openSettings()
{
    record(QStringLiteral("openSettings"));
}

void PanelAppDouble::openAccessibilitySettings()
{
    record(QStringLiteral("openAccessibilitySettings"));
}

void PanelAppDouble::copyToClipboard(const QString &text)
{
    // The copied text follows a colon, so a test can check what was copied: copying "Hi" records
    // "copyToClipboard:Hi".
    record(QStringLiteral("copyToClipboard:") + text);
}

void PanelAppDouble::translateClipboard()
{
    record(QStringLiteral("translateClipboard"));
}

void PanelAppDouble::replaceFromPanel()
{
    record(QStringLiteral("replaceFromPanel"));
}

void PanelAppDouble::closePanel()
{
    record(QStringLiteral("closePanel"));
}

void PanelAppDouble::prewarmLocalModel()
{
    record(QStringLiteral("prewarmLocalModel"));
}

// Appends first and then emits, so a handler of callsChanged already sees the new entry in calls.
void PanelAppDouble::record(const QString &call)
{
    m_calls.append(call);
    Q_EMIT callsChanged();
}
