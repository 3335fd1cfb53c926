#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <optional>

class QPropertyAnimation;

// The borderless window of the translation panel: on top of the others,
// outside the task bar, never activated by the window manager. Every key
// press goes to onKeyDown first; while anchoredTop is set, the top edge stays
// where it is and the window grows or shrinks downward with its content.
class FloatingPanel : public QQuickWindow
{
    Q_OBJECT

public:
    static constexpr int fixedWidth = 460;
    static constexpr int minimumHeight = 120;
    static constexpr std::chrono::milliseconds fadeInDuration { 120 };

    explicit FloatingPanel(bool translucent);
    ~FloatingPanel() override;

    std::function<bool(QKeyEvent *)> onKeyDown;

    std::optional<int> anchoredTop() const { return m_anchoredTop; }
    void setAnchoredTop(std::optional<int> top) { m_anchoredTop = top; }

    // Replaces the content with `item` (taking it over); the previous content
    // is destroyed.
    void setContent(QQuickItem *item);
    QQuickItem *content() const { return m_content; }
    // The content's preferred height.
    int contentHeight() const;

    // Applies a frame, keeping the top at anchoredTop when set.
    void applyFrame(const QRect &frame);

    // Shows the window at opacity 0 and fades it in (at once where no
    // compositor draws translucency).
    void present(bool fade);
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followContent();

    std::optional<int> m_anchoredTop;
    QPointer<QQuickItem> m_content;
    QPropertyAnimation *m_fade = nullptr;
};
