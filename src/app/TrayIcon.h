#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>

class AppInterface;
class PopoverWindow;
class QMenu;
class QTimer;

// The speech bubble in the desktop's tray. A left click opens or closes the
// popover; its menu opens the settings or quits. Without a tray the program
// runs on and the icon appears once a tray does; a tray that goes away and
// comes back gets the icon again. It needs nothing of the application, so
// that it can be shown first, before the rest is set up.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds trayCheckInterval { 2000 };

    // Runs its argument with whether a tray is there now.
    using TrayQuery = std::function<void(std::function<void(bool)>)>;

    explicit TrayIcon(QObject *parent = nullptr);
    // Where Qt decides once, when the first icon is made, whether the
    // session has a tray (StatusNotifierItem on Wayland): the icon is made
    // only once `askForTray` has found one.
    explicit TrayIcon(TrayQuery askForTray, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Puts the icon in the tray now, or as soon as there is one.
    void show();
    // Whether the icon is in a tray.
    bool isShown() const;

    // Clicks open or close `popover`; "Settings…" runs app.openSettings().
    void attach(AppInterface &app, PopoverWindow &popover);

    // Null while the icon waits for a tray to be found.
    QSystemTrayIcon *systemTrayIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

    // What a click on the icon does.
    void activate(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    // A left click; `iconGeometry` is empty where the tray does not say.
    void clicked(const QRect &iconGeometry);
    void settingsRequested();
    // The tray went away, and the icon with it.
    void trayLost();

private:
    void makeIcon();
    void askForTray();
    void checkTray();

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QTimer *m_trayCheck = nullptr;
    bool m_trayAvailable = false;
    TrayQuery m_askForTray;
    bool m_asking = false;
    bool m_saidNoTray = false;
};
