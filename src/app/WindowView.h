#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QQuickWindow;
class ViewContext;

// Puts one QML view into one window: compiles the view's component in the
// context's engine, makes the view with its initial properties, hands it to
// the window's content item at a fixed width, and tells when its implicit
// height changes, so that the window follows it. Whether the view's corners
// are rounded over a translucent window is decided once, when the first view
// goes into the window: with a compositor at that moment the view gets
// `cornerRadius`, otherwise square corners on an opaque window.
class WindowView : public QObject
{
    Q_OBJECT

public:
    // A `cornerRadius` of 0: a view without rounded corners, in an opaque
    // window. `name` names the view in warnings.
    WindowView(ViewContext &context, const QUrl &url, int width, int cornerRadius, const QString &name, QObject *parent = nullptr);
    // The view goes before the scene of its window.
    ~WindowView() override;

    // Compiles the component, once; loaded() tells when an asynchronous
    // compilation has ended.
    void load(QQmlComponent::CompilationMode mode = QQmlComponent::PreferSynchronous);
    bool isLoading() const;

    // A fresh view made with `properties` in place of the last one, in
    // `window`'s content item and owned by the window. Null, with a warning,
    // when it cannot be made.
    QQuickItem *create(QQuickWindow &window, QVariantMap properties);
    QQuickItem *view() const { return m_view; }
    // The view's implicit height, rounded up; 0 without a view.
    int implicitHeight() const;
    // Whether the window was made translucent; false before the first view.
    bool translucent() const { return m_translucent.value_or(false); }

Q_SIGNALS:
    void loaded();
    void implicitHeightChanged();

private:
    void prepare(QQuickWindow &window);

    ViewContext &m_context;
    const QUrl m_url;
    const int m_width;
    const int m_cornerRadius;
    const QString m_name;
    std::optional<bool> m_translucent;
    QQmlComponent *m_component = nullptr;
    QPointer<QQuickItem> m_view;
};
