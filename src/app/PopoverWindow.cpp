/*
 * Runs the tray popover's window. open builds the view once, places it beside the anchor, shows
 * and activates it, and marks the next swapped frame so that openedFrameDrawn fires once. place
 * recomputes the geometry from the view's implicit height whenever that height changes while the
 * window is shown. Losing activation closes the window and stamps the time. toggle reads that time
 * through the clock, so the tray click that stole the focus does not reopen the popover at once.
 */
#include "PopoverWindow.h"

#include "AppInterface.h"
#include "TranslatorModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>

namespace {

const QUrl viewUrl(QStringLiteral("qrc:/Tralvento/Ui/PopoverView.qml"));
constexpr int cornerRadius = 12;

}

PopoverWindow::PopoverWindow(AppInterface &app, ViewContext &views, TranslatorModel &model)
    : m_app(app), m_model(model), m_view(views, viewUrl, contentWidth, cornerRadius, QStringLiteral("The popover's view"))
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Tralvento"));
    resize(contentWidth, 200);
    connect(this, &QWindow::activeChanged, this, &PopoverWindow::focusChanged);
    connect(&m_view, &WindowView::implicitHeightChanged, this, [this] {
        if (isVisible()) {
            place();
        }
    });
    connect(this, &QQuickWindow::frameSwapped, this, [this] {
        if (m_awaitingFrame) {
            m_awaitingFrame = false;
            Q_EMIT openedFrameDrawn();
        }
    });
}

PopoverWindow::~PopoverWindow() = default;

bool PopoverWindow::makeView()
{
    // The view is created only when none exists yet; a failed creation makes open do nothing.
    return m_view.view()
        || m_view.create(*this,
            {
                { QStringLiteral("model"), QVariant::fromValue(&m_model) },
                { QStringLiteral("app"), QVariant::fromValue(&m_app) },
            });
}

void PopoverWindow::toggle(const QRect &anchor)
{
    if (isVisible()) {
        dismiss();
        return;
    }
    // Only a close for lost focus stamps m_lostFocusAt; a close by Escape or by toggle does not
    // restart the guard.
    if (m_now() - m_lostFocusAt < reopenGuard) {
        return;
    }
    open(anchor);
}

void PopoverWindow::open(const QRect &anchor)
{
    if (!makeView()) {
        return;
    }
    m_anchor = anchor;
    place();
    // Set before show, so the first frameSwapped after this opening is the one that emits
    // openedFrameDrawn.
    m_awaitingFrame = true;
    show();
    raise();
    requestActivate();
    QMetaObject::invokeMethod(m_view.view(), "opened");
    m_app.refreshAvailability();
    if (m_app.settings()->provider() == ProviderKind::localModel) {
        m_app.prewarmLocalModel();
    }
}

void PopoverWindow::dismiss()
{
    m_awaitingFrame = false;
    hide();
}

void PopoverWindow::place()
{
    // An empty anchor becomes a 1x1 rectangle at the pointer, so frameFor still has a centre and
    // edges to work from.
    const QRect anchor = m_anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : m_anchor;
    const QSize size(contentWidth, m_view.implicitHeight());
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    // With no screen at all, the popover simply goes at the anchor's bottom-left corner,
    // unclamped.
    const QRect frame = screen ? frameFor(size, anchor, screen->availableGeometry()) : QRect(anchor.bottomLeft(), size);
    setGeometry(frame);
    m_view.view()->setSize(frame.size());
}

QRect PopoverWindow::frameFor(QSize size, const QRect &anchor, const QRect &available)
{
    // Example: size 340x200, anchor (1000,0,24,24), available (0,0,1920,1040). The anchor's centre
    // y is 11, which is above 519, so the popover goes below. x = 1011 - 170 = 841 and y = 23 + 1
    // + 4 = 28. Both are inside the bounds, giving the frame (841,28,340,200).
    const bool below = anchor.center().y() < available.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    // right()+1 is the first column past the area, so the popover's right edge stays inside it;
    // where the popover is wider than the area, the left edge wins, as max is applied last.
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void PopoverWindow::focusChanged()
{
    if (!isActive() && isVisible()) {
        m_lostFocusAt = m_now();
        dismiss();
    }
}

void PopoverWindow::keyPressEvent(QKeyEvent *event)
{
    QQuickWindow::keyPressEvent(event);
    // What the view left alone: Escape closes, unless a menu took it.
    if (!event->isAccepted() && event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
    }
}
