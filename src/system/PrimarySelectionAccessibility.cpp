/*
 * Reads the focused window's selected text, falling back to the primary selection: focus and
 * selection events feed PrimarySelectionOrigin, and focusedSelectedText asks accessibility first,
 * then checks the origin against the process m_focusedProcess reports now before calling
 * m_primaryText with what remains of the timeout.
 */
#include "PrimarySelectionAccessibility.h"

#include "Logging.h"
#include "Text.h"

using namespace std::chrono;

PrimarySelectionAccessibility::PrimarySelectionAccessibility(
    Accessibility &accessibility, FocusedProcess focusedProcess, PrimaryText primaryText)
    : m_accessibility(accessibility), m_focusedProcess(std::move(focusedProcess)), m_primaryText(std::move(primaryText))
{
}

void PrimarySelectionAccessibility::windowActivated(std::optional<qint64> application)
{
    m_active = application;
    m_origin.focusChanged(application);
}

void PrimarySelectionAccessibility::windowDeactivated(qint64 application)
{
    // The next application's activation may be reported first.
    if (m_active == application) {
        m_active.reset();
        m_origin.focusChanged(std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> PrimarySelectionAccessibility::focusedSelectedText(milliseconds timeout)
{
    // The deadline is taken before the accessibility read so both reads share one budget: a 200 ms
    // timeout with 150 ms spent leaves 50 ms for the primary selection.
    const auto deadline = steady_clock::now() + timeout;
    QCoro::Task<std::optional<QString>> reading = m_accessibility.focusedSelectedText(timeout);
    const std::optional<QString> text = co_await std::move(reading);
    if (text && !Text::isBlank(*text)) {
        co_return text;
    }
    // The focused process is asked again here, not taken from m_active.
    if (!m_origin.isFrom(m_focusedProcess())) {
        qCDebug(lcCapture) << "The primary selection was not made in the application in front; not taken";
        co_return text;
    }
    const milliseconds left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0)) {
        qCDebug(lcCapture) << "No time left to read the primary selection";
        co_return text;
    }
    QCoro::Task<std::optional<QString>> readingPrimary = m_primaryText(left);
    const std::optional<QString> primary = co_await std::move(readingPrimary);
    if (primary && !Text::isBlank(*primary)) {
        qCDebug(lcCapture) << "Read" << primary->size() << "characters from the primary selection";
        co_return primary;
    }
    // A blank or missing primary leaves the accessibility result, which may itself be blank.
    co_return text;
}
