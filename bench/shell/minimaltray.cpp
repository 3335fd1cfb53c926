// The yardstick for start-up: a minimal Qt Quick program that puts an icon
// in the tray, with the same scene graph choice as the resident program.
#include <QApplication>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQmlEngine engine;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon tray { QIcon(pixmap) };
    tray.show();
    return app.exec();
}
