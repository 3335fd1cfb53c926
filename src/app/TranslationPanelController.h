#pragma once

#include "WindowView.h"
#include "Workspace.h"

#include <QCoroTask>
#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>

class ActivationMonitor;
class AppInterface;
class ButtonPressMonitor;
class FloatingPanel;
class KeyboardGrab;
class KeyboardLayout;
class KeyEvents;
class QKeyEvent;
class QQuickItem;
class QTimer;
class TranslatorModel;
class ViewContext;

// One key press as the panel's key table sees it.
struct PanelKey
{
    // Where the key sits, as KeyboardLayout names keys; Qt::Key_unknown for a
    // key without a name.
    QKeyCombination key;
    // Ctrl, Shift, Alt and Meta as held.
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
    // What the key types without modifiers, lower-cased.
    QString characters;
    // The X key code and modifier state, for re-posting; absent for a
    // synthesized event.
    std::optional<std::pair<quint32, quint32>> native;
    // A repeat of a key held down.
    bool autoRepeat = false;

    static PanelKey from(const QKeyEvent &event, KeyboardLayout *layout);
};

// Owns the floating translation panel: shows it with a fresh view of a
// model on the screen under the pointer, takes the keyboard without
// activating us, and closes it on its keys, on a click elsewhere or when a
// third application becomes active. Its keys change the model's tone or ask
// for another wording; what reaches beyond the panel it asks for with a
// signal (replace, copy, the global shortcut).
class TranslationPanelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canReplace READ canReplace NOTIFY canReplaceChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY visibleChanged)

public:
    static constexpr std::chrono::milliseconds grabRetryLimit { 100 };

    // What the panel works with; none is owned. The grab and the two
    // monitors are null where the desktop lets no client have them
    // (Wayland), the layout where keys are not named.
    struct Services
    {
        KeyEvents &keyEvents;
        Workspace &workspace;
        KeyboardGrab *keyboardGrab = nullptr;
        ButtonPressMonitor *buttonPresses = nullptr;
        ActivationMonitor *activations = nullptr;
        KeyboardLayout *keyboardLayout = nullptr;
    };

    struct Durations
    {
        // How long a key re-posted after the panel let go of the keyboard
        // waits for the grab to be gone.
        std::chrono::milliseconds retype { 50 };
        // How long a key typed through a panel that took the focus, or a
        // capture from it, waits for the source application to have it back.
        std::chrono::milliseconds focusReturn { 2000 };
        // How long a key typed through a panel that took the focus waits for
        // its release before it goes all the same.
        std::chrono::milliseconds release { 1000 };
    };

    // How the panel gets the keys.
    enum class FocusMode {
        // It grabs the keyboard and leaves the source active, watching
        // clicks and activations to know when to close (X11).
        grabsKeyboard,
        // It takes the focus as any window does and closes when it loses it
        // (Wayland, where a client may neither grab nor watch).
        takesFocus,
    };

    // The views are made in `views` with `app` as their application. None
    // is owned.
    TranslationPanelController(const Services &services, ViewContext &views, AppInterface *app, QObject *parent = nullptr);
    ~TranslationPanelController() override;

    // Tests pass shorter ones.
    void setDurations(const Durations &durations);
    const Durations &durations() const { return m_durations; }

    void setFocusMode(FocusMode mode) { m_focusMode = mode; }
    FocusMode focusMode() const { return m_focusMode; }
    // While held, losing the focus does not close the panel: the desktop
    // may put up a dialog of its own that the panel waits on.
    void setHeldOpen(bool held) { m_heldOpen = held; }

    // Loads the view ahead of the first show. Asynchronously, the view is
    // compiled off the main thread while the selection is being read.
    void prepare(QQmlComponent::CompilationMode mode = QQmlComponent::Asynchronous);
    // Also makes the view for `model` in the hidden panel, so that the next
    // show of `model` only has to put it on screen. For a moment the main
    // thread would otherwise spend waiting.
    void prepareView(TranslatorModel *model);
    void show(TranslatorModel *model, const std::optional<RunningApplication> &sourceApp, bool canReplace);
    Q_INVOKABLE void close();

    std::optional<RunningApplication> sourceApp() const { return m_sourceApp; }
    bool canReplace() const { return m_canReplace; }
    bool isVisible() const;
    FloatingPanel *panel() const { return m_panel.get(); }

    // The global shortcut while the desktop holds it for us, nullopt
    // otherwise: pressed in the panel, it is shortcutPressed().
    void setShortcut(const std::optional<QKeyCombination> &shortcut) { m_shortcut = shortcut; }

    // The key table; true when the key was consumed.
    bool handleKey(const PanelKey &key);
    // A key's release; true when it was consumed.
    bool handleKeyRelease(const PanelKey &key);

    struct Screen
    {
        QRect geometry;
        QRect availableGeometry;
    };
    // Where the panel opens: centred on the screen that holds the pointer,
    // its top 16 % of that screen's available height below the available top.
    static QRect initialFrame(QSize size, QPoint pointer, const QList<Screen> &screens, int primaryIndex);

Q_SIGNALS:
    void canReplaceChanged();
    void visibleChanged();
    // After the panel's first frame of a show was drawn.
    void shownFrameDrawn();
    // The user asks for the result to go over the selection it came from.
    void replaceRequested();
    // The user asks for `text`, the result, on the clipboard.
    void copyRequested(const QString &text);
    // The global shortcut was pressed while the panel held the keyboard.
    void shortcutPressed();
    // The panel was shown and has now closed.
    void closed();

private:
    void makePanel();
    void makePreparedView();
    void present();
    void installMonitors();
    void removeMonitors();
    void grabKeyboard();
    void copyResult();
    // Whether the key is the global shortcut, registered and unchanged.
    bool isShortcut(const PanelKey &key) const;
    void handleButtonPress(QPoint position);
    void handleActivation(const std::optional<RunningApplication> &application);
    void handleFocusChange();

    Services m_services;
    AppInterface *m_app;
    Durations m_durations;
    std::unique_ptr<FloatingPanel> m_panel;
    // Declared after the panel: its view goes first.
    WindowView m_view;
    // The model shown, and whether a show waits for the view to compile.
    QPointer<TranslatorModel> m_model;
    bool m_pending = false;
    // A view made ahead of a show, in the hidden panel, and its model.
    QPointer<QQuickItem> m_preparedView;
    QPointer<TranslatorModel> m_preparedModel;
    std::optional<QKeyCombination> m_shortcut;
    // Closes the panel and sends `keys` once the source application has the
    // focus back.
    QCoro::Task<> retypeAfterFocusReturn(QList<QKeyCombination> keys);
    void passTypedKeysOn();

    std::optional<RunningApplication> m_sourceApp;
    bool m_canReplace = false;
    // Set on each show until its first frame has been drawn.
    bool m_awaitingFirstFrame = false;
    QTimer *m_grabRetry = nullptr;
    std::chrono::steady_clock::time_point m_grabStarted;
    QList<QMetaObject::Connection> m_monitorConnections;
    FocusMode m_focusMode = FocusMode::grabsKeyboard;
    bool m_heldOpen = false;
    // Whether the panel has had the focus since it was shown.
    bool m_hadFocus = false;
    // Keys typed through a panel that took the focus, in order, and where
    // those still held down sit. A key posted while the user still holds
    // the same one is taken for it and dropped, so they go once released.
    QList<QKeyCombination> m_typedThrough;
    QList<QKeyCombination> m_heldDown;
    QTimer *m_releaseWait = nullptr;
};
