// A minimal Qt Quick program with a tray icon, idle: the yardstick for the
// resident program's memory.
#include <QApplication>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon tray { QIcon(pixmap) };
    tray.show();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 100; height: 100 }", QUrl());
    std::unique_ptr<QObject> window(component.create());
    return app.exec();
}
