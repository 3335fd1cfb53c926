#include "TrayIcon.h"

#include "AppInterface.h"
#include "PopoverWindow.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <utility>

namespace {

void sayNoTray()
{
    QTextStream(stderr) << "tralvento: no system tray is running; the tray icon is not shown until one starts\n";
}

}

TrayIcon::TrayIcon(QObject *parent) : TrayIcon(TrayQuery(), parent)
{
    makeIcon();
}

TrayIcon::TrayIcon(TrayQuery askForTray, QObject *parent) : QObject(parent), m_askForTray(std::move(askForTray))
{
    m_menu = std::make_unique<QMenu>();
    QAction *settings = m_menu->addAction(QStringLiteral("Settings…"));
    connect(settings, &QAction::triggered, this, &TrayIcon::settingsRequested);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Tralvento"));
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);

    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(trayCheckInterval);
    connect(m_trayCheck, &QTimer::timeout, this, &TrayIcon::checkTray);
}

TrayIcon::~TrayIcon()
{
    if (m_icon) {
        m_icon->hide();
    }
}

void TrayIcon::makeIcon()
{
    // One image per size the tray may ask for, each drawn for that size.
    // Read as PNG without asking the image plugins whether they read it
    // too: that loads every one of them, the SVG renderer among them.
    QIcon icon;
    const QDir images(QStringLiteral(":/tray"));
    const QStringList names = images.entryList(QDir::Files);
    for (const QString &name : names) {
        QImageReader reader(images.filePath(name), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(QStringLiteral("Tralvento"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayIcon::activate);
}

void TrayIcon::askForTray()
{
    if (m_asking) {
        return;
    }
    m_asking = true;
    m_askForTray([self = QPointer<TrayIcon>(this)](bool found) {
        if (!self) {
            return;
        }
        self->m_asking = false;
        if (!found) {
            if (!std::exchange(self->m_saidNoTray, true)) {
                sayNoTray();
            }
            return;
        }
        self->makeIcon();
        self->m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        if (self->m_trayAvailable) {
            self->m_icon->show();
        }
    });
}

void TrayIcon::attach(AppInterface &app, PopoverWindow &popover)
{
    connect(this, &TrayIcon::clicked, &popover, &PopoverWindow::toggle);
    connect(this, &TrayIcon::trayLost, &popover, &PopoverWindow::dismiss);
    connect(this, &TrayIcon::settingsRequested, &app, &AppInterface::openSettings);
}

void TrayIcon::show()
{
    m_trayCheck->start();
    if (!m_icon) {
        askForTray();
        return;
    }
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayAvailable) {
        m_icon->show();
    } else {
        sayNoTray();
    }
}

bool TrayIcon::isShown() const
{
    return m_icon && m_trayAvailable && m_icon->isVisible();
}

void TrayIcon::checkTray()
{
    if (!m_icon) {
        askForTray();
        return;
    }
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_trayAvailable) {
        return;
    }
    m_trayAvailable = available;
    // Only show() starts the check, so the icon is wanted. Shown afresh so
    // that the new tray embeds it, except on a StatusNotifierItem tray:
    // there Qt registers the icon with the new watcher itself, and showing
    // it again would replace that registration with another.
    if (available && !m_askForTray) {
        m_icon->hide();
        m_icon->show();
    }
    if (!available) {
        Q_EMIT trayLost();
    }
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    // A second click soon after the first comes as a double click; it is a
    // click all the same (the one that closes what the first opened).
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        Q_EMIT clicked(m_icon->geometry());
    }
}
