// Another program for the benchmark: either a window with a text field and
// a selection, or an owner of the clipboard. Prints "ready" once the field
// has the focus or the clipboard is owned.
//
//   async_bench_helper window TEXT SELECTION_START SELECTION_LENGTH
//   async_bench_helper clipboard TYPE FILE [TYPE FILE...]
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

namespace {

void sayReady()
{
    std::puts("ready");
    std::fflush(stdout);
}

int window(const QStringList &arguments)
{
    if (arguments.size() != 3) {
        return 2;
    }
    QLineEdit field;
    field.setText(arguments.at(0));
    field.setSelection(arguments.at(1).toInt(), arguments.at(2).toInt());
    field.resize(480, 40);
    field.show();
    field.activateWindow();
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            sayReady();
        }
    });
    readiness.start(20);
    return QApplication::exec();
}

int clipboard(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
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
    sayReady();
    return QApplication::exec();
}

}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("window")) {
        return window(arguments.mid(1));
    }
    if (arguments.value(0) == QLatin1String("clipboard")) {
        return clipboard(arguments.mid(1));
    }
    std::fputs("usage: async_bench_helper window TEXT START LENGTH | clipboard TYPE FILE...\n", stderr);
    return 2;
}
