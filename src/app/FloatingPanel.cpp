#include "FloatingPanel.h"

#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickItem>

FloatingPanel::FloatingPanel(bool translucent)
{
    // Bypassing the window manager keeps the source application active; the
    // keys come through our keyboard grab instead.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    if (translucent) {
        QSurfaceFormat surfaceFormat = format();
        surfaceFormat.setAlphaBufferSize(8);
        setFormat(surfaceFormat);
        setColor(Qt::transparent);
    }
    setTitle(QStringLiteral("Tralvento"));
    resize(fixedWidth, minimumHeight);
    m_fade = new QPropertyAnimation(this, "opacity", this);
    m_fade->setDuration(static_cast<int>(fadeInDuration.count()));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
}

FloatingPanel::~FloatingPanel()
{
    // The view goes before the scene it belongs to.
    delete m_content.data();
}

void FloatingPanel::setContent(QQuickItem *item)
{
    delete m_content.data();
    m_content = item;
    if (!m_content) {
        return;
    }
    m_content->setParentItem(contentItem());
    m_content->setParent(this);
    m_content->setWidth(fixedWidth);
    connect(m_content, &QQuickItem::implicitHeightChanged, this, &FloatingPanel::followContent);
}

int FloatingPanel::contentHeight() const
{
    return m_content ? qCeil(m_content->implicitHeight()) : 0;
}

void FloatingPanel::applyFrame(const QRect &frame)
{
    QRect placed = frame;
    if (m_anchoredTop) {
        placed.moveTop(*m_anchoredTop);
    }
    setGeometry(placed);
    if (m_content) {
        m_content->setSize(placed.size());
    }
}

void FloatingPanel::followContent()
{
    if (!m_content || !m_anchoredTop) {
        return;
    }
    const int height = contentHeight();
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
    m_fade->stop();
    hide();
    m_anchoredTop.reset();
}

void FloatingPanel::keyPressEvent(QKeyEvent *event)
{
    if (onKeyDown && onKeyDown(event)) {
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}
