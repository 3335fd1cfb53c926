#include "PopoverWindow.h"

#include "AppState.h"
#include "DesktopAppearance.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

namespace {

const QUrl viewUrl(QStringLiteral("qrc:/Tralvento/Ui/PopoverView.qml"));
constexpr int cornerRadius = 12;

}

PopoverWindow::PopoverWindow(AppState &app) : m_app(app)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const DesktopAppearance *appearance = m_app.services().appearance;
    if (appearance && appearance->compositing()) {
        QSurfaceFormat surfaceFormat = format();
        surfaceFormat.setAlphaBufferSize(8);
        setFormat(surfaceFormat);
        setColor(Qt::transparent);
    }
    setTitle(QStringLiteral("Tralvento"));
    resize(contentWidth, 200);
    connect(this, &QWindow::activeChanged, this, &PopoverWindow::focusChanged);
    connect(this, &QQuickWindow::frameSwapped, this, [this] {
        if (m_awaitingFrame) {
            m_awaitingFrame = false;
            Q_EMIT openedFrameDrawn();
        }
    });
}

PopoverWindow::~PopoverWindow()
{
    delete m_view;
}

bool PopoverWindow::makeView()
{
    if (m_view) {
        return true;
    }
    const DesktopAppearance *appearance = m_app.services().appearance;
    QQmlEngine *engine = m_app.qmlEngine();
    // Qt.quit() from the gear menu.
    connect(engine, &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit);
    QQmlComponent component(engine, viewUrl);
    if (!component.isReady()) {
        qWarning("The popover's view could not be loaded: %s", qPrintable(component.errorString()));
        return false;
    }
    QObject *view = component.createWithInitialProperties({
        { QStringLiteral("model"), QVariant::fromValue(m_app.popoverModel()) },
        { QStringLiteral("app"), QVariant::fromValue(&m_app) },
        { QStringLiteral("cornerRadius"), appearance && appearance->compositing() ? cornerRadius : 0 },
    });
    m_view = qobject_cast<QQuickItem *>(view);
    if (!m_view) {
        qWarning("The popover's view could not be created: %s", qPrintable(component.errorString()));
        delete view;
        return false;
    }
    m_view->setParentItem(contentItem());
    m_view->setParent(this);
    m_view->setWidth(contentWidth);
    connect(m_view, &QQuickItem::implicitHeightChanged, this, [this] {
        if (isVisible()) {
            place();
        }
    });
    return true;
}

void PopoverWindow::toggle(const QRect &anchor)
{
    if (isVisible()) {
        dismiss();
        return;
    }
    if (std::chrono::steady_clock::now() - m_lostFocusAt < reopenGuard) {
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
    m_awaitingFrame = true;
    show();
    raise();
    requestActivate();
    QMetaObject::invokeMethod(m_view, "opened");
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
    const QRect anchor = m_anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : m_anchor;
    const QSize size(contentWidth, qCeil(m_view->implicitHeight()));
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect frame = screen ? frameFor(size, anchor, screen->availableGeometry()) : QRect(anchor.bottomLeft(), size);
    setGeometry(frame);
    m_view->setSize(frame.size());
}

QRect PopoverWindow::frameFor(QSize size, const QRect &anchor, const QRect &available)
{
    const bool below = anchor.center().y() < available.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void PopoverWindow::focusChanged()
{
    if (!isActive() && isVisible()) {
        m_lostFocusAt = std::chrono::steady_clock::now();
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
