#pragma once

#include "WindowView.h"

#include <QQuickWindow>

#include <chrono>
#include <functional>

class AppInterface;
class TranslatorModel;
class ViewContext;

// The frameless window that drops from the tray icon and holds the popover
// view. It opens under or above the icon (next to the pointer where the tray
// does not say where the icon is), takes the keyboard, and closes on Escape
// or when another window becomes active. The view is made on the first
// opening and kept, and with it everything typed.
class PopoverWindow : public QQuickWindow
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 340;
    // Between the icon and the popover.
    static constexpr int gap = 4;
    // A tray click this soon after the popover closed for losing the focus
    // is the click that took the focus away: it closes, it does not reopen.
    static constexpr std::chrono::milliseconds reopenGuard { 300 };

    // Shows `model` with `app` as its application, in a view made in
    // `views`. None is owned.
    PopoverWindow(AppInterface &app, ViewContext &views, TranslatorModel &model);
    ~PopoverWindow() override;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // What the reopening guard reads the time from; tests move theirs on by
    // hand.
    void setClock(Clock clock) { m_now = std::move(clock); }

    // Closes the popover when it is open, otherwise opens it at `anchor`.
    void toggle(const QRect &anchor);
    // Opens at `anchor` (global coordinates; empty: at the pointer) and runs
    // the opening steps: the editor takes the keyboard, the accessibility
    // and model availability are read anew, and the on-device model is
    // prewarmed when it is the provider.
    void open(const QRect &anchor);
    void dismiss();

    QQuickItem *view() const { return m_view.view(); }

    // Where a popover of `size` goes for an icon at `anchor`: centred under
    // the icon when it is in the upper half of the screen, above it
    // otherwise, and kept inside `available`.
    static QRect frameFor(QSize size, const QRect &anchor, const QRect &available);

Q_SIGNALS:
    // The first frame after an opening is on screen.
    void openedFrameDrawn();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool makeView();
    void place();
    void focusChanged();

    AppInterface &m_app;
    TranslatorModel &m_model;
    WindowView m_view;
    QRect m_anchor;
    bool m_awaitingFrame = false;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_lostFocusAt;
};
