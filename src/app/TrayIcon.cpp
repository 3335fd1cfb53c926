#include "TrayIcon.h"

#include "AppState.h"
#include "PopoverWindow.h"

#include <QApplication>
#include <QMenu>
#include <QTextStream>
#include <QTimer>

TrayIcon::TrayIcon(AppState &app, PopoverWindow &popover, QObject *parent) : QObject(parent), m_app(app), m_popover(popover)
{
    m_menu = std::make_unique<QMenu>();
    QAction *settings = m_menu->addAction(QStringLiteral("Settings…"));
    connect(settings, &QAction::triggered, &m_app, &AppState::openSettings);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Tralvento"));
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);

    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/tray/tralvento.svg")));
    m_icon->setToolTip(QStringLiteral("Tralvento"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayIcon::activate);

    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(trayCheckInterval);
    connect(m_trayCheck, &QTimer::timeout, this, &TrayIcon::checkTray);
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

void TrayIcon::show()
{
    m_wanted = true;
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayAvailable) {
        m_icon->show();
        Q_EMIT shownChanged();
    } else {
        QTextStream(stderr) << "tralvento: no system tray is running; the tray icon is not shown until one starts\n";
    }
    m_trayCheck->start();
}

bool TrayIcon::isShown() const
{
    return m_trayAvailable && m_icon->isVisible();
}

void TrayIcon::checkTray()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_trayAvailable) {
        return;
    }
    m_trayAvailable = available;
    if (available && m_wanted) {
        // Shown afresh, so that the new tray embeds it.
        m_icon->hide();
        m_icon->show();
    }
    if (!available) {
        m_popover.dismiss();
    }
    Q_EMIT shownChanged();
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    m_popover.toggle(m_icon->geometry());
}
