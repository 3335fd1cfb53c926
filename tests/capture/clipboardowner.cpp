// Another program's clipboard: offers each given type with the bytes of the
// given file, and prints "ready" once it owns the clipboard.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
        std::fputs("usage: capture_clipboardowner TYPE FILE [TYPE FILE...]\n", stderr);
        return 2;
    }
    auto *data = new QMimeData;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        QFile file(arguments.at(i + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        data->setData(arguments.at(i), file.readAll());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
