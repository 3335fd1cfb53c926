#include "SettingsWindow.h"

#include "AppInterface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace {

const QUrl viewUrl(QStringLiteral("qrc:/Tralvento/Ui/SettingsView.qml"));
const QString hasLaunchedBeforeKey = QStringLiteral("hasLaunchedBefore");

}

SettingsWindow::SettingsWindow(AppInterface &app, ViewContext &views, QObject *parent)
    : SettingsWindowController(parent), m_app(app), m_view(views, viewUrl, width, 0, QStringLiteral("The settings view"))
{
    connect(&m_view, &WindowView::implicitHeightChanged, this, &SettingsWindow::fitContent);
}

SettingsWindow::~SettingsWindow() = default;

bool SettingsWindow::create()
{
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(QStringLiteral("Tralvento Settings"));
    // Titled and closable only.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (!m_view.create(*window, { { QStringLiteral("app"), QVariant::fromValue(&m_app) } })) {
        return false;
    }
    m_window = std::move(window);
    m_window->installEventFilter(this);

    m_screen = QGuiApplication::screenAt(QCursor::pos());
    if (!m_screen) {
        m_screen = QGuiApplication::primaryScreen();
    }
    // The form settles its height while the first frame is laid out; until
    // that frame is drawn, the window stays centred.
    m_centring = true;
    connect(
        m_window.get(), &QQuickWindow::frameSwapped, this, [this] { m_centring = false; }, Qt::SingleShotConnection);
    fitContent();
    return true;
}

void SettingsWindow::fitContent()
{
    if (!m_window) {
        return;
    }
    const QSize size(width, std::max(1, m_view.implicitHeight()));
    // The same least and greatest size: the window manager offers no resizing.
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    m_view.view()->setSize(size);
    if (m_centring && m_screen) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(m_screen->availableGeometry().center());
        m_window->setPosition(frame.topLeft());
    }
}

void SettingsWindow::show(const QString &activationToken)
{
    if (!m_window && !create()) {
        return;
    }
    m_window->show();
    m_window->raise();
    // Qt's Wayland plugin activates with the token in this variable and
    // takes it out; elsewhere it must not linger for the programs we start.
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    m_window->requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Closing hides: the same window and view come back on the next show.
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        m_window->hide();
        return true;
    }
    return SettingsWindowController::eventFilter(watched, event);
}

bool SettingsWindow::openOnFirstLaunch(AppInterface &app)
{
    SettingsStore *settings = app.settings();
    if (settings->value(hasLaunchedBeforeKey).toBool()) {
        return false;
    }
    settings->setValue(hasLaunchedBeforeKey, true);
    app.openSettings();
    return true;
}
