/*
 * Keeps the translation panel's borderless window placed, and keeps it from drawing a frame at a
 * stale size. applyFrame sets the geometry and pins the top to anchoredTop. When the shown window
 * changes size, it records the awaited size and starts a timer. Meanwhile event() swallows update
 * requests, and resizeEvent or the timer's timeout ends the wait through endResizeWait, which asks
 * for the held frame. dismiss also drops the anchor, so each showing sets it anew.
 */
#include "FloatingPanel.h"

#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickItem>

#include <utility>

FloatingPanel::FloatingPanel()
{
    // Bypassing the window manager keeps the source application active; the
    // keys come through our keyboard grab instead.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("Tralvento"));
    resize(fixedWidth, minimumHeight);
    m_fade = new QPropertyAnimation(this, "opacity", this);
    m_fade->setDuration(static_cast<int>(fadeInDuration.count()));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_resizeWait.setSingleShot(true);
    m_resizeWait.setInterval(resizeWaitLimit);
    connect(&m_resizeWait, &QTimer::timeout, this, &FloatingPanel::endResizeWait);
}

void FloatingPanel::applyFrame(const QRect &frame)
{
    QRect placed = frame;
    if (m_anchoredTop) {
        placed.moveTop(*m_anchoredTop);
    }
    setGeometry(placed);
    // Only a visible window that changes size waits: a hidden one draws nothing, and an unchanged
    // size brings no resize to wait for.
    if (isVisible() && size() != placed.size()) {
        m_awaitedSize = placed.size();
        m_resizeWait.start();
    }
    if (m_content) {
        m_content->setSize(placed.size());
    }
}

void FloatingPanel::followContent(int height)
{
    if (!m_content || !m_anchoredTop) {
        return;
    }
    // A height of zero or less, or the height the window already has, leaves the frame alone.
    if (height > 0 && height != this->height()) {
        applyFrame(QRect(x(), *m_anchoredTop, fixedWidth, height));
    }
}

void FloatingPanel::present(bool fade)
{
    m_fade->stop();
    setOpacity(fade ? 0.0 : 1.0);
    show();
    if (fade) {
        m_fade->start();
    }
}

void FloatingPanel::dismiss()
{
    endResizeWait();
    m_fade->stop();
    hide();
    m_anchoredTop.reset();
}

bool FloatingPanel::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest && m_awaitedSize) {
        // Update requests while waiting are dropped and noted in m_frameHeld, so that
        // endResizeWait knows to ask again.
        m_frameHeld = true;
        return true;
    }
    return QQuickWindow::event(event);
}

void FloatingPanel::resizeEvent(QResizeEvent *event)
{
    QQuickWindow::resizeEvent(event);
    if (m_awaitedSize && size() == *m_awaitedSize) {
        endResizeWait();
    }
}

void FloatingPanel::endResizeWait()
{
    m_awaitedSize.reset();
    m_resizeWait.stop();
    // exchange reads and clears the flag in one step, so a repaint is requested only when a frame
    // was actually held back.
    if (std::exchange(m_frameHeld, false)) {
        requestUpdate();
    }
}

void FloatingPanel::keyPressEvent(QKeyEvent *event)
{
    if (onKeyDown && onKeyDown(event)) {
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

void FloatingPanel::keyReleaseEvent(QKeyEvent *event)
{
    if (onKeyUp && onKeyUp(event)) {
        event->accept();
        return;
    }
    QQuickWindow::keyReleaseEvent(event);
}
