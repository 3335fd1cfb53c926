/*
 * Small standard-stream helpers for the commands: every write is flushed at once, and standard
 * input is read whole and decoded as UTF-8.
 */
#include "Console.h"

#include <QFile>

namespace Console {

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void write(FILE *stream, const QString &text)
{
    write(stream, text.toUtf8());
}

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(input.readAll());
}

}
