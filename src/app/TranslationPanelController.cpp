#include "TranslationPanelController.h"

#include "ActivationMonitor.h"
#include "AppState.h"
#include "ButtonPressMonitor.h"
#include "DesktopAppearance.h"
#include "FloatingPanel.h"
#include "KeyEventKeys.h"
#include "KeyEvents.h"
#include "KeyboardGrab.h"
#include "TranslatorModel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

constexpr int cornerRadius = 20;
constexpr std::chrono::milliseconds grabRetryInterval { 10 };

const QUrl viewUrl(QStringLiteral("qrc:/Tralvento/Ui/TranslationPanelView.qml"));

// No modifier held and Caps Lock off.
bool isPlain(const PanelKey &key)
{
    return key.modifiers == Qt::NoModifier && !key.capsLock;
}

}

PanelKey PanelKey::from(const QKeyEvent &event, KeyboardLayout *layout)
{
    PanelKey key;
    key.key = keyEventPlace(event, layout).value_or(QKeyCombination());
    key.modifiers = keyEventModifiers(event);
    key.capsLock = keyEventCapsLock(event);
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        key.characters = QChar(u'a' + (event.key() - Qt::Key_A));
    } else if (!event.text().isEmpty() && !event.text().front().isNonCharacter() && event.text().front().isPrint()) {
        key.characters = event.text().toLower();
    }
    if (event.nativeScanCode() != 0) {
        key.native = std::make_pair(event.nativeScanCode(), event.nativeModifiers());
    }
    return key;
}

TranslationPanelController::TranslationPanelController(AppState &app, QObject *parent) : QObject(parent), m_app(app)
{
    m_grabRetry = new QTimer(this);
    m_grabRetry->setInterval(grabRetryInterval);
    m_grabRetry->setTimerType(Qt::PreciseTimer);
    connect(m_grabRetry, &QTimer::timeout, this, &TranslationPanelController::grabKeyboard);
}

TranslationPanelController::~TranslationPanelController()
{
    removeMonitors();
    if (KeyboardGrab *grab = m_app.services().keyboardGrab) {
        grab->release();
    }
}

bool TranslationPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void TranslationPanelController::makePanel()
{
    const DesktopAppearance *appearance = m_app.services().appearance;
    m_panel = std::make_unique<FloatingPanel>(appearance && appearance->compositing());
    QPointer<TranslationPanelController> self(this);
    m_panel->onKeyDown
        = [self](QKeyEvent *event) { return self && self->handleKey(PanelKey::from(*event, self->m_app.services().keyboardLayout)); };
    connect(m_panel.get(), &QWindow::activeChanged, this, &TranslationPanelController::handleFocusChange);
    connect(m_panel.get(), &QQuickWindow::frameSwapped, this, [this] {
        if (std::exchange(m_awaitingFirstFrame, false)) {
            Q_EMIT shownFrameDrawn();
        }
    });
}

void TranslationPanelController::prepare(QQmlComponent::CompilationMode mode)
{
    if (m_component) {
        return;
    }
    m_component = new QQmlComponent(m_app.qmlEngine(), this);
    connect(m_component, &QQmlComponent::statusChanged, this, [this] {
        if (!m_component->isLoading() && m_pendingModel) {
            present(m_pendingModel);
        }
    });
    m_component->loadUrl(viewUrl, mode);
}

void TranslationPanelController::show(TranslatorModel *model, const std::optional<RunningApplication> &sourceApp, bool canReplace)
{
    m_sourceApp = sourceApp;
    if (m_canReplace != canReplace) {
        m_canReplace = canReplace;
        Q_EMIT canReplaceChanged();
    }
    prepare(QQmlComponent::PreferSynchronous);
    if (m_component->isLoading()) {
        // Still compiling in the background: shown the moment it is ready.
        m_pendingModel = model;
        return;
    }
    present(model);
}

void TranslationPanelController::present(TranslatorModel *model)
{
    m_pendingModel.clear();
    if (!m_panel) {
        makePanel();
    }
    const DesktopAppearance *appearance = m_app.services().appearance;
    const bool compositing = appearance && appearance->compositing();

    QObject *view = m_component->createWithInitialProperties({
        { QStringLiteral("model"), QVariant::fromValue(model) },
        { QStringLiteral("app"), QVariant::fromValue(&m_app) },
        { QStringLiteral("cornerRadius"), compositing ? cornerRadius : 0 },
    });
    auto *item = qobject_cast<QQuickItem *>(view);
    if (!item) {
        qWarning("The translation panel's view could not be created: %s", qPrintable(m_component->errorString()));
        delete view;
        return;
    }

    m_panel->setAnchoredTop(std::nullopt);
    m_panel->setContent(item);
    const QSize size(FloatingPanel::fixedWidth, std::max(FloatingPanel::minimumHeight, m_panel->contentHeight()));

    QList<Screen> screens;
    const QList<QScreen *> platformScreens = QGuiApplication::screens();
    for (const QScreen *screen : platformScreens) {
        screens.append({ screen->geometry(), screen->availableGeometry() });
    }
    const int primary = static_cast<int>(platformScreens.indexOf(QGuiApplication::primaryScreen()));
    const QRect frame = initialFrame(size, QCursor::pos(), screens, primary);
    m_panel->applyFrame(frame);
    m_panel->setAnchoredTop(frame.top());

    const bool wasVisible = m_panel->isVisible();
    m_awaitingFirstFrame = true;
    if (m_focusMode == FocusMode::takesFocus) {
        m_hadFocus = wasVisible && m_panel->isActive();
        m_panel->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        m_panel->present(compositing);
        m_panel->requestActivate();
        if (!wasVisible) {
            Q_EMIT visibleChanged();
        }
        return;
    }
    m_panel->present(compositing);
    installMonitors();
    m_grabStarted = std::chrono::steady_clock::now();
    grabKeyboard();
    if (!wasVisible) {
        Q_EMIT visibleChanged();
    }
}

void TranslationPanelController::grabKeyboard()
{
    KeyboardGrab *grab = m_app.services().keyboardGrab;
    if (!m_panel || !m_panel->isVisible()) {
        m_grabRetry->stop();
        return;
    }
    if (grab && (grab->isGrabbed() || grab->grab(m_panel->winId()))) {
        m_grabRetry->stop();
        return;
    }
    if (grab && std::chrono::steady_clock::now() - m_grabStarted < grabRetryLimit) {
        if (!m_grabRetry->isActive()) {
            m_grabRetry->start();
        }
        return;
    }
    // No grab to be had: take the focus the ordinary way. A replace then
    // activates the source application again before it pastes.
    m_grabRetry->stop();
    m_panel->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    m_panel->requestActivate();
}

void TranslationPanelController::close()
{
    m_pendingModel.clear();
    m_hadFocus = false;
    m_heldOpen = false;
    removeMonitors();
    m_grabRetry->stop();
    if (KeyboardGrab *grab = m_app.services().keyboardGrab) {
        grab->release();
    }
    if (m_panel && m_panel->isVisible()) {
        m_panel->dismiss();
        m_panel->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        Q_EMIT visibleChanged();
    }
}

void TranslationPanelController::installMonitors()
{
    removeMonitors();
    if (ButtonPressMonitor *presses = m_app.services().buttonPresses) {
        m_monitorConnections.append(
            connect(presses, &ButtonPressMonitor::buttonPressed, this, &TranslationPanelController::handleButtonPress));
        presses->start();
    }
    if (ActivationMonitor *activations = m_app.services().activations) {
        m_monitorConnections.append(
            connect(activations, &ActivationMonitor::applicationActivated, this, &TranslationPanelController::handleActivation));
        activations->start();
    }
}

void TranslationPanelController::removeMonitors()
{
    if (m_monitorConnections.isEmpty()) {
        return;
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_monitorConnections)) {
        disconnect(connection);
    }
    m_monitorConnections.clear();
    if (ButtonPressMonitor *presses = m_app.services().buttonPresses) {
        presses->stop();
    }
    if (ActivationMonitor *activations = m_app.services().activations) {
        activations->stop();
    }
}

void TranslationPanelController::handleButtonPress(QPoint position)
{
    // Clicks into our own windows are not clicks elsewhere.
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        if (window->isVisible() && window->geometry().contains(position)) {
            return;
        }
    }
    close();
}

void TranslationPanelController::handleActivation(const std::optional<RunningApplication> &application)
{
    if (application && application->processId == QCoreApplication::applicationPid()) {
        return;
    }
    // A window that names no process is another application than a source
    // that does, and the same as a source that names none either.
    const std::optional<qint64> source = m_sourceApp ? std::optional<qint64>(m_sourceApp->processId) : std::nullopt;
    const std::optional<qint64> activated = application ? std::optional<qint64>(application->processId) : std::nullopt;
    if (source != activated) {
        close();
    }
}

void TranslationPanelController::handleFocusChange()
{
    if (m_focusMode != FocusMode::takesFocus || !m_panel || !m_panel->isVisible()) {
        return;
    }
    if (m_panel->isActive()) {
        m_hadFocus = true;
        return;
    }
    // A click elsewhere or another application activated.
    if (m_hadFocus && !m_heldOpen) {
        close();
    }
}

void TranslationPanelController::copyResult()
{
    const TranslatorModel *model = m_app.panelModel();
    if (model->hasResult()) {
        m_app.copyToClipboard(model->output());
    }
}

bool TranslationPanelController::isShortcut(const PanelKey &key) const
{
    const std::optional<QKeyCombination> shortcut = m_app.settings()->shortcut();
    return shortcut && key.key.key() != Qt::Key_unknown && m_app.hotKeyRegistered()
        && *shortcut == QKeyCombination(key.key.keyboardModifiers() | key.modifiers, key.key.key());
}

bool TranslationPanelController::handleKey(const PanelKey &key)
{
    TranslatorModel *model = m_app.panelModel();
    // A modifier pressed alone belongs to the next key, as it does where no
    // key event is sent for it.
    if (isModifierKey(key.key.key())) {
        return false;
    }
    // The panel holds the keyboard, so the global shortcut arrives here
    // rather than through its own grab.
    if (isShortcut(key)) {
        m_app.handleHotKey();
        return true;
    }
    if (key.key == QKeyCombination(Qt::Key_Escape)) {
        close();
        return true;
    }
    if (isPlain(key)) {
        if (key.key == QKeyCombination(Qt::Key_Return) || key.key == QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)) {
            if (m_canReplace) {
                m_app.replaceFromPanel();
                return true;
            }
            copyResult();
            close();
            return true;
        }
        if (key.characters == QLatin1String("1")) {
            model->setTone(Tone::shorter);
            return true;
        }
        if (key.characters == QLatin1String("2")) {
            model->setTone(Tone::normal);
            return true;
        }
        if (key.characters == QLatin1String("3")) {
            model->setTone(Tone::roast);
            return true;
        }
    } else if (key.modifiers == Qt::ControlModifier && !key.capsLock) {
        if (key.characters == QLatin1String("c")) {
            // Haptic feedback has no counterpart here.
            copyResult();
            return true;
        }
        if (key.characters == QLatin1String("r")) {
            model->translate(true);
            return true;
        }
        if (key.characters == QLatin1String("w")) {
            close();
            return true;
        }
        return false;
    }
    // Type-through: the key was meant for the application underneath.
    if (key.modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        return false;
    }
    const std::optional<std::pair<quint32, quint32>> native = key.native;
    close();
    if (native) {
        QPointer<TranslationPanelController> self(this);
        QTimer::singleShot(retypeDelay, this, [self, native] {
            if (self && self->m_app.services().keyEvents) {
                self->m_app.services().keyEvents->postNativeKey(native->first, native->second);
            }
        });
    }
    return true;
}

QRect TranslationPanelController::initialFrame(QSize size, QPoint pointer, const QList<Screen> &screens, int primaryIndex)
{
    if (screens.isEmpty()) {
        return QRect(QPoint(0, 0), size);
    }
    const Screen *chosen = nullptr;
    for (const Screen &screen : screens) {
        if (screen.geometry.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen) {
        chosen = &screens.at(primaryIndex >= 0 && primaryIndex < screens.size() ? primaryIndex : 0);
    }
    const QRect available = chosen->availableGeometry;
    const double top = available.y() + 0.16 * available.height();
    const double left = available.x() + 0.5 * available.width() - 0.5 * size.width();
    return QRect(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), size.width(), size.height());
}
