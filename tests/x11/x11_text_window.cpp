// A window with a one-line text field, driven through stdin, for the X11
// platform tests. Prints "ready" once shown; every command is answered with
// one line.
//
//   state                  {"text", "selected", "focused", "active", "keys"} as JSON
//   select START LENGTH    selects part of the text
//   text TEXT              replaces the text (percent-encoded)
//   primary                offers the selection as PRIMARY, as a user's selection does
//   clipboard TYPE=FILE... owns CLIPBOARD with these types and the files' bytes
//   activate               asks for the window to be activated
//
// Keys pressed in the field are logged in Qt's portable form ("Ctrl+Shift+C").
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Each answer ends with a newline and is flushed at once, because stdout to a pipe is
// block-buffered and the test waits for whole lines.
void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Event filter on the field that logs each key press except lone modifier presses; pressing
// Ctrl+Shift+C logs only "Ctrl+Shift+C", not the Ctrl and Shift presses that lead up to it.
class KeyLog : public QObject
{
public:
    QJsonArray keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const int code = key->key();
            const bool modifierOnly = code == Qt::Key_Shift || code == Qt::Key_Control || code == Qt::Key_Alt || code == Qt::Key_Meta
                || code == Qt::Key_Super_L || code == Qt::Key_Super_R;
            if (!modifierOnly) {
                keys.append(QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText));
            }
        }
        // The base filter returns false, so the key still reaches the field.
        return QObject::eventFilter(watched, event);
    }
};

}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QWidget window;
    // The first argument is the title and the second the field's starting text; either may be
    // absent.
    window.setWindowTitle(arguments.value(1, u"x11_text_window"_s));
    auto *field = new QLineEdit(arguments.value(2), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(480, 60);

    KeyLog log;
    field->installEventFilter(&log);

    // Commands are read through the event loop, so the window stays responsive between them.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the program.
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, count);
        // Handles every complete line in the buffer and keeps any partial tail for the next read;
        // "state\nsel" answers state and keeps "sel".
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // Words are split on single spaces, which is why text arrives percent-encoded.
            const QList<QByteArray> words = line.split(' ');
            const QByteArray command = words.value(0);
            if (command == "state") {
                const QJsonObject state {
                    { u"text"_s, field->text() },
                    { u"selected"_s, field->selectedText() },
                    { u"focused"_s, field->hasFocus() },
                    { u"active"_s, window.isActiveWindow() },
                    { u"keys"_s, log.keys },
                };
                say(QJsonDocument(state).toJson(QJsonDocument::Compact));
            } else if (command == "select") {
                // Missing or non-numeric values become 0 through toInt().
                field->setSelection(words.value(1).toInt(), words.value(2).toInt());
                say("ok");
            } else if (command == "text") {
                field->setText(QString::fromUtf8(QByteArray::fromPercentEncoding(words.value(1))));
                say("ok");
            } else if (command == "primary") {
                QGuiApplication::clipboard()->setText(field->selectedText(), QClipboard::Selection);
                say("ok");
            } else if (command == "clipboard") {
                auto *data = new QMimeData;
                for (qsizetype i = 1; i < words.size(); ++i) {
                    // Each word is TYPE=FILE, split at the first '='.
                    const qsizetype split = words.at(i).indexOf('=');
                    QFile file(QString::fromLocal8Bit(words.at(i).mid(split + 1)));
                    // One unreadable file drops the whole set: the reply is error plus that word,
                    // and the clipboard is left unchanged.
                    if (!file.open(QIODevice::ReadOnly)) {
                        say("error " + words.at(i));
                        delete data;
                        data = nullptr;
                        break;
                    }
                    data->setData(QString::fromLatin1(words.at(i).left(split)), file.readAll());
                }
                if (data) {
                    // QClipboard takes ownership of data.
                    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
                    say("ok");
                }
            } else if (command == "activate") {
                window.raise();
                window.activateWindow();
                say("ok");
            } else {
                say("unknown " + command);
            }
        }
    });

    window.show();
    // Activation and focus at start let key presses from the test land in the field.
    window.activateWindow();
    field->setFocus();
    // ready is printed only after the window is shown, activated and focused.
    say("ready");
    return app.exec();
}
