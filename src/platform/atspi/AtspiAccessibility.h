#pragma once

#include "Accessibility.h"

// Selected text through the AT-SPI accessibility bus, with the X11 PRIMARY
// selection of the front application where that yields nothing. The bus is
// read on one thread for the whole process, where the library keeps its
// state, and PRIMARY on another, each with an X connection of its own; the
// main thread waits for neither beyond the read's time-out.
class AtspiAccessibility : public Accessibility
{
public:
    // True on an X11 display with XTEST, which capturing and pasting need.
    bool isProcessTrusted() const override;
    QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) override;
    void requestTrust() override;
    void openAccessibilitySettings() override;
};
