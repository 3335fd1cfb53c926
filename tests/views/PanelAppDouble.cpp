#include "PanelAppDouble.h"

PanelAppDouble::PanelAppDouble(QObject *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    connect(&m_panelController, &PanelControllerDouble::closeCalled, this, [this] { record(QStringLiteral("close")); });
}

void PanelAppDouble::replaceFromPanel()
{
    record(QStringLiteral("replaceFromPanel"));
}

void PanelAppDouble::translateClipboard()
{
    record(QStringLiteral("translateClipboard"));
}

void PanelAppDouble::copyToClipboard(const QString &text)
{
    record(QStringLiteral("copyToClipboard:") + text);
}

void PanelAppDouble::openAccessibilitySettings()
{
    record(QStringLiteral("openAccessibilitySettings"));
}

void PanelAppDouble::record(const QString &call)
{
    m_calls.append(call);
    Q_EMIT callsChanged();
}
