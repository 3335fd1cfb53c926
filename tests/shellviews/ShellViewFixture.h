#pragma once

#include "AppFixture.h"
#include "SettingsWindowController.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

// Counts the settings window's shows instead of making a window.
class CountingSettingsWindow : public SettingsWindowController
{
    Q_OBJECT

public:
    using SettingsWindowController::SettingsWindowController;

    void show(const QString &) override { ++shows; }

    int shows = 0;
};

// What the view tests reach from QML: a fresh application object over
// doubles of the platform for every test, and handles on those doubles.
class ShellViewFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *app READ app NOTIFY appChanged)

public:
    explicit ShellViewFixture(QObject *parent = nullptr);
    ~ShellViewFixture() override;

    QObject *app() const;

    // A new application object over new doubles. `settings` is written to
    // its settings file first; `trusted` sets the accessibility answer.
    // The shortcut is registered as at start.
    Q_INVOKABLE QObject *reset(const QVariantMap &settings = {}, bool trusted = true);

    // The on-device model's next answers: `snapshots` one per event-loop
    // turn, then the end; or a failure with `error`; or, with `hang`,
    // nothing at all until cancelled.
    Q_INVOKABLE void scriptAnswer(const QStringList &snapshots);
    Q_INVOKABLE void scriptFailure(const QString &error);
    Q_INVOKABLE void scriptHang();
    // 0 available, 3 no model downloaded; read anew by the application.
    Q_INVOKABLE void setOnDeviceAvailability(int availability);
    Q_INVOKABLE int prewarms() const;
    Q_INVOKABLE int runs() const;

    Q_INVOKABLE void setTrusted(bool trusted);
    Q_INVOKABLE int trustRequests() const;
    Q_INVOKABLE int accessibilitySettingsOpened() const;

    Q_INVOKABLE void setClipboardText(const QString &text);
    // The plain text on the clipboard; empty when there is none.
    Q_INVOKABLE QString clipboardText() const;

    Q_INVOKABLE int settingsShows() const;

    Q_INVOKABLE void refuseAutostart(bool refuse);
    Q_INVOKABLE bool autostartEnabled() const;

    // The secret store answers only when released, like a locked one.
    Q_INVOKABLE void holdSecretStore(bool hold);
    Q_INVOKABLE QStringList storedApiKeys() const;

    // Another program holds the combination of a Qt key and modifiers.
    Q_INVOKABLE void takeCombination(int key, int modifiers);
    // The registered combinations, as "Ctrl+Alt+T".
    Q_INVOKABLE QStringList registeredHotKeys() const;
    Q_INVOKABLE QString storedShortcut() const;
    // The shortcut as the settings file holds it, whatever it is.
    Q_INVOKABLE QString shortcutInFile() const;

    // How the desktop of the next reset() takes shortcuts: "grab" (at once,
    // as X11), "portal" (later, answered by answerHotKey(), describing the
    // keys as `description`) or "none" (the user binds them).
    Q_INVOKABLE void useHotKeyDesktop(const QString &kind, const QString &description = {});
    Q_INVOKABLE bool answerHotKey(bool registered);

    // Presses a key as the window system reports it (with its native key
    // code) in the window that shows `item`.
    Q_INVOKABLE void pressKey(QObject *item, int qtKey, int modifiers);

Q_SIGNALS:
    void appChanged();

private:
    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<CountingSettingsWindow> m_settingsWindow;
    QString m_hotKeyDesktop;
    QString m_hotKeyDescription;
};
