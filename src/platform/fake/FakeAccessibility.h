#pragma once

#include "Accessibility.h"

#include <QList>

// Scripted trust and selected text; records what was asked.
class FakeAccessibility : public Accessibility
{
public:
    bool isProcessTrusted() const override { return trusted; }
    // Takes `trustDelay`, then `trusted` becomes `laterTrust` where set.
    QCoro::Task<> trustKnown() override;
    QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) override;
    void requestTrust() override { ++trustRequests; }
    void openAccessibilitySettings() override { ++settingsOpened; }

    bool trusted = true;
    std::optional<bool> laterTrust;
    std::chrono::milliseconds trustDelay { 0 };
    // What the focused element reports; nullopt when the read fails.
    std::optional<QString> selectedText;

    // The time-out of every read, in order.
    QList<std::chrono::milliseconds> readTimeouts;
    int trustRequests = 0;
    int settingsOpened = 0;
};
