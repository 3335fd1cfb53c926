#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <optional>

class QPropertyAnimation;

// The borderless window of the translation panel: on top of the others,
// outside the task bar, never activated by the window manager. Every key
// press goes to onKeyDown first; while anchoredTop is set, the top edge stays
// where it is and the window grows or shrinks downward with its content.
// While the window system has yet to resize the shown window, no frame is
// drawn: it would be drawn whole at the old size, then whole again at the
// new one.
class FloatingPanel : public QQuickWindow
{
    Q_OBJECT

public:
    static constexpr int fixedWidth = 460;
    static constexpr int minimumHeight = 120;
    static constexpr std::chrono::milliseconds fadeInDuration { 120 };
    // The longest frames wait for a resize that does not come.
    static constexpr std::chrono::milliseconds resizeWaitLimit { 50 };

    FloatingPanel();

    std::function<bool(QKeyEvent *)> onKeyDown;
    // Each key release goes here first; true when it was consumed.
    std::function<bool(QKeyEvent *)> onKeyUp;

    std::optional<int> anchoredTop() const { return m_anchoredTop; }
    void setAnchoredTop(std::optional<int> top) { m_anchoredTop = top; }

    // The item sized with the window; not owned.
    void setContent(QQuickItem *item) { m_content = item; }
    QQuickItem *content() const { return m_content; }

    // Applies a frame, keeping the top at anchoredTop when set.
    void applyFrame(const QRect &frame);
    // The content wants `height`: while anchored, the bottom edge moves.
    void followContent(int height);

    // Shows the window at opacity 0 and fades it in (at once where no
    // compositor draws translucency).
    void present(bool fade);
    void dismiss();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void endResizeWait();

    std::optional<QSize> m_awaitedSize;
    bool m_frameHeld = false;
    QTimer m_resizeWait;
    std::optional<int> m_anchoredTop;
    QPointer<QQuickItem> m_content;
    QPropertyAnimation *m_fade = nullptr;
};
