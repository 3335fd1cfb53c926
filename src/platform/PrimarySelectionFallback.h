#pragma once

#include "Accessibility.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Selected text where the window system names no owner of the primary
// selection (Wayland): an accessibility read with the primary selection
// behind it, told by the session's platform whose that selection may be.
class PrimarySelectionFallback : public Accessibility
{
public:
    // The process of the application in front as last read; nullopt when no
    // application we can name has the focus.
    using FocusedProcess = std::function<std::optional<qint64>()>;
    // The primary selection's text within the time-out; nullopt when none.
    using PrimaryText = std::function<QCoro::Task<std::optional<QString>>(std::chrono::milliseconds)>;
    // Made by the platform around its own accessibility read.
    using Factory = std::function<std::unique_ptr<PrimarySelectionFallback>(Accessibility &, FocusedProcess, PrimaryText)>;

    // A window of `application` was activated, or lost the activation;
    // nullopt: of our own.
    virtual void windowActivated(std::optional<qint64> application) = 0;
    virtual void windowDeactivated(qint64 application) = 0;
    virtual void primarySelectionChanged() = 0;
};
