/*
 * Records the global shortcut from key presses. start turns the hot keys off and installs this
 * object as an event filter on the application. eventFilter names each key press through
 * keyEventPlace and passes it to handleKey, which stores, clears or refuses the key; storing,
 * clearing and Escape each call stop. stop removes the filter and registers the hot key again, and
 * listen and setRecording keep m_listening and m_recording from repeating a change.
 */
#include "ShortcutRecorderState.h"

#include "AppInterface.h"
#include "KeyCaps.h"
#include "KeyEventKeys.h"
#include "KeyboardLayout.h"
#include "SettingsLink.h"
#include "SettingsStore.h"
#include "StoredShortcut.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// At least one of them makes a shortcut.
constexpr Qt::KeyboardModifiers requiredModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A wider set than isModifierKey: presses of these keys, Num Lock and Scroll Lock included, are
// swallowed by eventFilter without reaching handleKey.
bool isModifierQtKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

}

ShortcutRecorderState::ShortcutRecorderState(QObject *parent) : QObject(parent)
{
}

ShortcutRecorderState::~ShortcutRecorderState()
{
    listen(false);
}

void ShortcutRecorderState::setSettings(SettingsStore *settings)
{
    // False when the store is the same, and then nothing is announced.
    if (!relinkSettings(this, m_settings, settings, &SettingsStore::shortcutChanged, &ShortcutRecorderState::shortcutChanged)) {
        return;
    }
    Q_EMIT settingsChanged();
    Q_EMIT shortcutChanged();
}

void ShortcutRecorderState::setApp(AppInterface *app)
{
    if (m_app == app) {
        return;
    }
    m_app = app;
    Q_EMIT appChanged();
    // The key caps are named through the app's keyboard layout, so they may change with it.
    Q_EMIT shortcutChanged();
}

KeyboardLayout *ShortcutRecorderState::keyboardLayout() const
{
    return m_app ? m_app->keyboardLayout() : nullptr;
}

bool ShortcutRecorderState::hasShortcut() const
{
    return m_settings && m_settings->shortcut().has_value();
}

QStringList ShortcutRecorderState::symbols() const
{
    if (!m_settings) {
        return {};
    }
    const std::optional<QKeyCombination> shortcut = m_settings->shortcut();
    return shortcut ? KeyCaps::of(*shortcut, keyboardLayout()) : QStringList();
}

bool ShortcutRecorderState::storedShortcutUnreadable() const
{
    return m_settings && m_settings->storedShortcutUnreadable();
}

QString ShortcutRecorderState::unreadableText() const
{
    if (!storedShortcutUnreadable()) {
        return {};
    }
    // For example, the caps "Ctrl", "Alt" and "T" read "Ctrl+Alt+T".
    const QString inEffect = symbols().join(u'+');
    return QStringLiteral("Your saved shortcut couldn’t be read, so %1 is used. Record a new one to replace it.").arg(inEffect);
}

void ShortcutRecorderState::toggle()
{
    if (m_recording) {
        stop();
    } else {
        start();
    }
}

void ShortcutRecorderState::start()
{
    // While recording the global hot key is off, so pressing it reaches the recorder as an
    // ordinary key.
    if (m_app) {
        m_app->unregisterHotKeys();
    }
    setRecording(true);
    listen(true);
}

void ShortcutRecorderState::stop()
{
    // The filter is removed even when not recording; the hot key is registered again only when a
    // recording ends.
    listen(false);
    if (!m_recording) {
        return;
    }
    setRecording(false);
    if (m_app) {
        m_app->registerHotKey();
    }
}

void ShortcutRecorderState::handleKey(std::optional<QKeyCombination> key)
{
    if (!m_recording) {
        return;
    }
    // A modifier key alone never ends a recording.
    if (key && isModifierKey(key->key())) {
        return;
    }
    // The key alone, whatever modifiers were held.
    const QKeyCombination place = key ? QKeyCombination(key->keyboardModifiers() & Qt::KeypadModifier, key->key()) : QKeyCombination();
    // Matched on the key alone, so Ctrl+Backspace clears too, while a keypad key keeps its keypad
    // flag and does not match.
    if (place == QKeyCombination(Qt::Key_Backspace) || place == QKeyCombination(Qt::Key_Delete)) {
        if (m_settings) {
            m_settings->setShortcut(std::nullopt);
        }
        stop();
        return;
    }
    if (place == QKeyCombination(Qt::Key_Escape)) {
        stop();
        return;
    }
    // A key the settings cannot store is refused.
    if (!key || !StoredShortcut::from(*key) || !(key->keyboardModifiers() & requiredModifiers)) {
        beep();
        return;
    }
    if (m_settings) {
        m_settings->setShortcut(*key);
    }
    stop();
}

bool ShortcutRecorderState::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut of the window fires: the key comes
        // back as a key press.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (!isModifierQtKey(keyEvent->key())) {
            const std::optional<QKeyCombination> place = keyEventPlace(*keyEvent, keyboardLayout());
            // The modifiers that the place carries are kept, and the held Ctrl, Shift, Alt and
            // Meta are added to them.
            handleKey(place ? std::optional(QKeyCombination(place->keyboardModifiers() | keyEventModifiers(*keyEvent), place->key()))
                            : std::nullopt);
        }
        // Every key press is consumed, modifier presses too, so none reaches the window while
        // listening.
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void ShortcutRecorderState::setRecording(bool recording)
{
    if (m_recording == recording) {
        return;
    }
    m_recording = recording;
    Q_EMIT recordingChanged();
}

void ShortcutRecorderState::listen(bool on)
{
    // Without an application there is nothing to filter; m_listening keeps the filter from being
    // installed or removed twice.
    if (m_listening == on || !QCoreApplication::instance()) {
        return;
    }
    m_listening = on;
    if (on) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ShortcutRecorderState::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}
