/*
 * Holds one QML component and the view made from it. load() compiles once in the shared engine.
 * create() loads synchronously if needed, settles translucency on its first call, then builds a
 * view that replaces the previous one and is owned by the window. Only a QPointer to the view is
 * kept, so a view the window deletes reads as null.
 */
#include "WindowView.h"

#include "ViewContext.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

WindowView::WindowView(ViewContext &context, const QUrl &url, int width, int cornerRadius, const QString &name, QObject *parent)
    : QObject(parent), m_context(context), m_url(url), m_width(width), m_cornerRadius(cornerRadius), m_name(name)
{
}

WindowView::~WindowView()
{
    // Null if the window already deleted the view, and deleting null does nothing.
    delete m_view.data();
}

void WindowView::load(QQmlComponent::CompilationMode mode)
{
    if (m_component) {
        return;
    }
    m_component = new QQmlComponent(m_context.engine(), this);
    connect(m_component, &QQmlComponent::statusChanged, this, [this] {
        if (!m_component->isLoading()) {
            Q_EMIT loaded();
        }
    });
    m_component->loadUrl(m_url, mode);
}

bool WindowView::isLoading() const
{
    return m_component && m_component->isLoading();
}

void WindowView::prepare(QQuickWindow &window)
{
    if (m_translucent) {
        return;
    }
    // Set once: radius 8 with a compositor gives true, while radius 0 always gives false. A later
    // change of compositing does not alter it.
    m_translucent = m_cornerRadius > 0 && m_context.compositing();
    if (*m_translucent) {
        QSurfaceFormat surfaceFormat = window.format();
        surfaceFormat.setAlphaBufferSize(8);
        window.setFormat(surfaceFormat);
        window.setColor(Qt::transparent);
    }
}

QQuickItem *WindowView::create(QQuickWindow &window, QVariantMap properties)
{
    load();
    prepare(window);
    // A component still loading asynchronously also fails here, as not ready.
    if (!m_component->isReady()) {
        qWarning("%s could not be loaded: %s", qPrintable(m_name), qPrintable(m_component->errorString()));
        return nullptr;
    }
    if (m_cornerRadius > 0) {
        // Given only to views with a radius, and as 0 on an opaque window, so those corners are
        // drawn square.
        properties.insert(QStringLiteral("cornerRadius"), translucent() ? m_cornerRadius : 0);
    }
    QObject *object = m_component->createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning("%s could not be created: %s", qPrintable(m_name), qPrintable(m_component->errorString()));
        delete object;
        return nullptr;
    }
    // The previous view goes before the new one takes its place.
    delete m_view.data();
    m_view = item;
    m_view->setParentItem(window.contentItem());
    // The window becomes the QObject owner, so the view dies with the window if it outlives this
    // object.
    m_view->setParent(&window);
    m_view->setWidth(m_width);
    connect(m_view, &QQuickItem::implicitHeightChanged, this, &WindowView::implicitHeightChanged);
    return m_view;
}

int WindowView::implicitHeight() const
{
    return m_view ? qCeil(m_view->implicitHeight()) : 0;
}
