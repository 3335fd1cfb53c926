// A window with a one-line text field, for driving capture and replace from
// outside. Prints "ready" once the field has the keyboard focus, then
// "text <percent-encoded text>" whenever the text changes.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: capture_textwindow TITLE TEXT SELECTION_START SELECTION_LENGTH\n", stderr);
        return 2;
    }

    QLineEdit field;
    field.setWindowTitle(arguments.at(1));
    field.setText(arguments.at(2));
    field.setSelection(arguments.at(3).toInt(), arguments.at(4).toInt());
    field.resize(480, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) { say("text " + text.toUtf8().toPercentEncoding()); });
    field.show();
    field.activateWindow();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            say("ready");
        }
    });
    readiness.start(20);
    return app.exec();
}
