#pragma once

#include "KeyboardLayout.h"

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppInterface;
class SettingsStore;

// The shortcut recorder's logic. Idle until start(); while recording, every
// key press of this application comes here and goes nowhere else, and the
// global hot key is off. A press with Ctrl, Alt or Super becomes the new
// shortcut; Backspace or Delete removes it; Escape cancels; anything else
// beeps and recording goes on. Every return to idle registers the hot key
// again from the settings as they then stand.
class ShortcutRecorderState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // Takes the hot keys away and registers them again; its keyboard layout
    // names the keys.
    Q_PROPERTY(AppInterface *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY shortcutChanged)
    // The key caps of the shortcut in effect; empty without one.
    Q_PROPERTY(QStringList symbols READ symbols NOTIFY shortcutChanged)
    // The saved shortcut could not be read and the default is in effect.
    Q_PROPERTY(bool storedShortcutUnreadable READ storedShortcutUnreadable NOTIFY shortcutChanged)
    // The line that says so, naming the shortcut in effect.
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY shortcutChanged)

public:
    explicit ShortcutRecorderState(QObject *parent = nullptr);
    // Stops listening without registering anything: the application is
    // going away.
    ~ShortcutRecorderState() override;

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);
    AppInterface *app() const { return m_app; }
    void setApp(AppInterface *app);

    bool recording() const { return m_recording; }
    bool hasShortcut() const;
    QStringList symbols() const;
    bool storedShortcutUnreadable() const;
    QString unreadableText() const;

    // A click on the recorder.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

    // One key press while recording: the key as KeyboardLayout names it
    // (absent for a key without a name) with the modifiers held.
    void handleKey(std::optional<QKeyCombination> key);

Q_SIGNALS:
    void settingsChanged();
    void appChanged();
    void recordingChanged();
    void shortcutChanged();
    // A key was refused and the alert sounded.
    void beeped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRecording(bool recording);
    void listen(bool on);
    void beep();
    KeyboardLayout *keyboardLayout() const;

    QPointer<SettingsStore> m_settings;
    QPointer<AppInterface> m_app;
    bool m_recording = false;
    bool m_listening = false;
};
