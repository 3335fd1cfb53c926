#include "TranslationPanelController.h"

#include "ActivationMonitor.h"
#include "AppInterface.h"
#include "ButtonPressMonitor.h"
#include "FloatingPanel.h"
#include "KeyEventKeys.h"
#include "KeyEvents.h"
#include "KeyboardGrab.h"
#include "TranslatorModel.h"
#include "ViewContext.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcPanel, "tralvento.panel")

namespace {

// Wall-clock milliseconds, so a benchmark outside can line our moments up
// with its own.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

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
    key.autoRepeat = event.isAutoRepeat();
    return key;
}

TranslationPanelController::TranslationPanelController(const Services &services, ViewContext &views, AppInterface *app, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_app(app)
    , m_view(views, viewUrl, FloatingPanel::fixedWidth, cornerRadius, QStringLiteral("The translation panel's view"))
{
    connect(&m_view, &WindowView::loaded, this, [this] {
        if (std::exchange(m_pending, false) && m_model) {
            present();
        } else if (m_preparedModel) {
            makePreparedView();
        }
    });
    // Queued: a change the view makes in several steps resizes the window
    // once, to where it ends.
    connect(
        &m_view, &WindowView::implicitHeightChanged, this,
        [this] {
            if (m_panel) {
                m_panel->followContent(m_view.implicitHeight());
            }
        },
        Qt::QueuedConnection);
    m_grabRetry = new QTimer(this);
    m_grabRetry->setInterval(grabRetryInterval);
    m_grabRetry->setTimerType(Qt::PreciseTimer);
    connect(m_grabRetry, &QTimer::timeout, this, &TranslationPanelController::grabKeyboard);
    m_releaseWait = new QTimer(this);
    m_releaseWait->setSingleShot(true);
    m_releaseWait->setInterval(m_durations.release);
    connect(m_releaseWait, &QTimer::timeout, this, &TranslationPanelController::passTypedKeysOn);
}

void TranslationPanelController::setDurations(const Durations &durations)
{
    m_durations = durations;
    m_releaseWait->setInterval(m_durations.release);
}

TranslationPanelController::~TranslationPanelController()
{
    removeMonitors();
    if (KeyboardGrab *grab = m_services.keyboardGrab) {
        grab->release();
    }
}

bool TranslationPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void TranslationPanelController::makePanel()
{
    m_panel = std::make_unique<FloatingPanel>();
    QPointer<TranslationPanelController> self(this);
    m_panel->onKeyDown
        = [self](QKeyEvent *event) { return self && self->handleKey(PanelKey::from(*event, self->m_services.keyboardLayout)); };
    m_panel->onKeyUp
        = [self](QKeyEvent *event) { return self && self->handleKeyRelease(PanelKey::from(*event, self->m_services.keyboardLayout)); };
    connect(m_panel.get(), &QWindow::activeChanged, this, &TranslationPanelController::handleFocusChange);
    connect(m_panel.get(), &QQuickWindow::frameSwapped, this, [this] {
        if (std::exchange(m_awaitingFirstFrame, false)) {
            qCDebug(lcPanel, "panel drawn at %lld", nowMs());
            Q_EMIT shownFrameDrawn();
        }
    });
}

void TranslationPanelController::prepare(QQmlComponent::CompilationMode mode)
{
    m_view.load(mode);
}

void TranslationPanelController::prepareView(TranslatorModel *model)
{
    if (isVisible() || m_pending || m_preparedView) {
        return;
    }
    m_preparedModel = model;
    prepare();
    if (!m_view.isLoading()) {
        makePreparedView();
    }
}

void TranslationPanelController::makePreparedView()
{
    if (!m_preparedModel || isVisible()) {
        return;
    }
    if (!m_panel) {
        makePanel();
    }
    QQuickItem *item = m_view.create(*m_panel,
        {
            { QStringLiteral("model"), QVariant::fromValue(m_preparedModel.data()) },
            { QStringLiteral("app"), QVariant::fromValue(m_app) },
        });
    if (item) {
        m_panel->setContent(item);
        m_preparedView = item;
    }
}

void TranslationPanelController::show(TranslatorModel *model, const std::optional<RunningApplication> &sourceApp, bool canReplace)
{
    m_sourceApp = sourceApp;
    if (m_canReplace != canReplace) {
        m_canReplace = canReplace;
        Q_EMIT canReplaceChanged();
    }
    m_model = model;
    prepare(QQmlComponent::PreferSynchronous);
    if (m_view.isLoading()) {
        // Still compiling in the background: shown the moment it is ready.
        m_pending = true;
        return;
    }
    present();
}

void TranslationPanelController::present()
{
    m_pending = false;
    if (!m_panel) {
        makePanel();
    }
    // A view made ahead is used once, for the model it was made for.
    const bool prepared = m_preparedView && m_preparedModel == m_model && m_view.view() == m_preparedView;
    m_preparedView.clear();
    m_preparedModel.clear();
    QQuickItem *item = prepared ? m_view.view()
                                : m_view.create(*m_panel,
                                    {
                                        { QStringLiteral("model"), QVariant::fromValue(m_model.data()) },
                                        { QStringLiteral("app"), QVariant::fromValue(m_app) },
                                    });
    if (!item) {
        return;
    }

    m_panel->setAnchoredTop(std::nullopt);
    m_panel->setContent(item);
    const QSize size(FloatingPanel::fixedWidth, std::max(FloatingPanel::minimumHeight, m_view.implicitHeight()));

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
        // Wayland has no window opacity to fade in.
        m_panel->present(false);
        m_panel->requestActivate();
        if (!wasVisible) {
            Q_EMIT visibleChanged();
        }
        return;
    }
    m_panel->present(m_view.translucent());
    installMonitors();
    m_grabStarted = std::chrono::steady_clock::now();
    grabKeyboard();
    if (!wasVisible) {
        Q_EMIT visibleChanged();
    }
}

void TranslationPanelController::grabKeyboard()
{
    KeyboardGrab *grab = m_services.keyboardGrab;
    if (!m_panel || !m_panel->isVisible()) {
        m_grabRetry->stop();
        return;
    }
    if (grab && (grab->isGrabbed() || grab->grab(m_panel->winId()))) {
        qCDebug(lcPanel, "panel focused at %lld", nowMs());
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
    m_pending = false;
    m_hadFocus = false;
    m_heldOpen = false;
    m_typedThrough.clear();
    m_heldDown.clear();
    m_releaseWait->stop();
    removeMonitors();
    m_grabRetry->stop();
    if (KeyboardGrab *grab = m_services.keyboardGrab) {
        grab->release();
    }
    if (m_panel && m_panel->isVisible()) {
        m_panel->dismiss();
        m_panel->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        Q_EMIT visibleChanged();
        Q_EMIT closed();
    }
}

void TranslationPanelController::installMonitors()
{
    removeMonitors();
    if (ButtonPressMonitor *presses = m_services.buttonPresses) {
        m_monitorConnections.append(
            connect(presses, &ButtonPressMonitor::buttonPressed, this, &TranslationPanelController::handleButtonPress));
        presses->start();
    }
    if (ActivationMonitor *activations = m_services.activations) {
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
    if (ButtonPressMonitor *presses = m_services.buttonPresses) {
        presses->stop();
    }
    if (ActivationMonitor *activations = m_services.activations) {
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
        if (!std::exchange(m_hadFocus, true)) {
            qCDebug(lcPanel, "panel focused at %lld", nowMs());
        }
        return;
    }
    // A click elsewhere or another application activated.
    if (m_hadFocus && !m_heldOpen) {
        close();
    }
}

void TranslationPanelController::copyResult()
{
    if (m_model && m_model->hasResult()) {
        Q_EMIT copyRequested(m_model->output());
    }
}

bool TranslationPanelController::isShortcut(const PanelKey &key) const
{
    return m_shortcut && key.key.key() != Qt::Key_unknown
        && *m_shortcut == QKeyCombination(key.key.keyboardModifiers() | key.modifiers, key.key.key());
}

bool TranslationPanelController::handleKey(const PanelKey &key)
{
    TranslatorModel *model = m_model;
    if (!model) {
        return false;
    }
    // A modifier pressed alone belongs to the next key, as it does where no
    // key event is sent for it.
    if (isModifierKey(key.key.key())) {
        return false;
    }
    // Typing on while a typed-through key is held: meant for the source too.
    if (!m_typedThrough.isEmpty()) {
        if (!key.autoRepeat) {
            m_typedThrough.append(QKeyCombination(key.modifiers, key.key.key()));
            m_heldDown.append(key.key);
        }
        return true;
    }
    // The panel holds the keyboard, so the global shortcut arrives here
    // rather than through its own grab.
    if (isShortcut(key)) {
        Q_EMIT shortcutPressed();
        return true;
    }
    if (key.key == QKeyCombination(Qt::Key_Escape)) {
        close();
        return true;
    }
    if (isPlain(key)) {
        if (key.key == QKeyCombination(Qt::Key_Return) || key.key == QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)) {
            if (m_canReplace) {
                // Without a result yet there is nothing to put in its place.
                if (model->hasResult()) {
                    // A panel with the focus puts the text on the clipboard
                    // while it still may, and is closed by the replace.
                    if (m_focusMode == FocusMode::grabsKeyboard) {
                        close();
                    }
                    Q_EMIT replaceRequested();
                }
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
    // Nothing may move the focus for us: the compositor hands it back once
    // the panel closes, when the key is up.
    if (m_focusMode == FocusMode::takesFocus) {
        m_typedThrough.append(QKeyCombination(key.modifiers, key.key.key()));
        m_heldDown.append(key.key);
        m_releaseWait->start();
        return true;
    }
    const std::optional<std::pair<quint32, quint32>> native = key.native;
    close();
    if (native) {
        QPointer<TranslationPanelController> self(this);
        QTimer::singleShot(m_durations.retype, this, [self, native] {
            if (self) {
                self->m_services.keyEvents.postNativeKey(native->first, native->second);
            }
        });
    }
    return true;
}

bool TranslationPanelController::handleKeyRelease(const PanelKey &key)
{
    if (m_typedThrough.isEmpty() || isModifierKey(key.key.key())) {
        return false;
    }
    if (!key.autoRepeat && m_heldDown.removeOne(key.key) && m_heldDown.isEmpty()) {
        passTypedKeysOn();
    }
    return true;
}

void TranslationPanelController::passTypedKeysOn()
{
    m_releaseWait->stop();
    m_heldDown.clear();
    QCoro::connect(retypeAfterFocusReturn(std::exchange(m_typedThrough, {})), this, [] {});
}

QCoro::Task<> TranslationPanelController::retypeAfterFocusReturn(QList<QKeyCombination> keys)
{
    QPointer<TranslationPanelController> self(this);
    // Kept here: the object may be gone when the awaits below return.
    KeyEvents *keyEvents = &m_services.keyEvents;
    Workspace *workspace = &m_services.workspace;
    // Asked while the panel has the focus: a dialog the desktop puts up
    // first is waited on with the panel open, and what a new keyboard
    // session sends first reaches the panel, not the source.
    m_heldOpen = true;
    QCoro::Task<KeyEvents::Access> preparing = keyEvents->prepareKeystrokes();
    const KeyEvents::Access access = co_await std::move(preparing);
    if (!self) {
        co_return;
    }
    close();
    if (access != KeyEvents::Access::granted) {
        qCInfo(lcPanel, "The key typed into the panel was not passed on: keystrokes cannot be sent");
        co_return;
    }
    // The source seen when the panel opened may trail the focus (read from
    // the accessibility bus, it can name the application that had it
    // before); the compositor hands the focus back to the window that had
    // it, so any application but us having it is the sign.
    QCoro::Task<bool> waiting = workspace->waitUntilActive(std::nullopt, m_durations.focusReturn);
    if (!co_await std::move(waiting) || !self) {
        qCInfo(lcPanel, "The key typed into the panel was not passed on: the focus did not come back");
        co_return;
    }
    for (const QKeyCombination key : std::as_const(keys)) {
        keyEvents->postKeystroke(key);
    }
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
