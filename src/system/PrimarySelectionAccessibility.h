#pragma once

#include "PrimarySelectionFallback.h"
#include "PrimarySelectionOrigin.h"

#include <functional>
#include <optional>

// Selected text where the window system names no owner of the primary
// selection (Wayland): accessibility first and, where that yields nothing,
// the primary selection, when it was set while the application in front had
// the focus. The composition root feeds the focus and selection changes.
class PrimarySelectionAccessibility : public PrimarySelectionFallback
{
public:
    PrimarySelectionAccessibility(Accessibility &accessibility, FocusedProcess focusedProcess, PrimaryText primaryText);

    bool isProcessTrusted() const override { return m_accessibility.isProcessTrusted(); }
    QCoro::Task<> trustKnown() override { return m_accessibility.trustKnown(); }
    QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) override;
    void requestTrust() override { m_accessibility.requestTrust(); }
    void openAccessibilitySettings() override { m_accessibility.openAccessibilitySettings(); }

    void windowActivated(std::optional<qint64> application) override;
    void windowDeactivated(qint64 application) override;
    void primarySelectionChanged() override { m_origin.selectionChanged(); }

private:
    Accessibility &m_accessibility;
    FocusedProcess m_focusedProcess;
    PrimaryText m_primaryText;
    PrimarySelectionOrigin m_origin;
    std::optional<qint64> m_active;
};
