#pragma once

#include "Accessibility.h"
#include "PrimarySelectionOrigin.h"

#include <functional>
#include <optional>

// Selected text where the window system names no owner of the primary
// selection (Wayland): accessibility first and, where that yields nothing,
// the primary selection, when it was set while the application in front had
// the focus. The composition root feeds the focus and selection changes.
class PrimarySelectionAccessibility : public Accessibility
{
public:
    // The process of the application in front as last read; nullopt when no
    // application we can name has the focus.
    using FocusedProcess = std::function<std::optional<qint64>()>;
    // The primary selection's text within the time-out; nullopt when none.
    using PrimaryText = std::function<QCoro::Task<std::optional<QString>>(std::chrono::milliseconds)>;

    PrimarySelectionAccessibility(Accessibility &accessibility, FocusedProcess focusedProcess, PrimaryText primaryText);

    bool isProcessTrusted() const override { return m_accessibility.isProcessTrusted(); }
    QCoro::Task<> trustKnown() override { return m_accessibility.trustKnown(); }
    QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) override;
    void requestTrust() override { m_accessibility.requestTrust(); }
    void openAccessibilitySettings() override { m_accessibility.openAccessibilitySettings(); }

    // A window of `application` was activated, or lost the activation;
    // nullopt: of our own.
    void windowActivated(std::optional<qint64> application);
    void windowDeactivated(qint64 application);
    void primarySelectionChanged() { m_origin.selectionChanged(); }

private:
    Accessibility &m_accessibility;
    FocusedProcess m_focusedProcess;
    PrimaryText m_primaryText;
    PrimarySelectionOrigin m_origin;
    std::optional<qint64> m_active;
};
