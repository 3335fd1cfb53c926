#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Standard streams for the commands: bytes as given, flushed at once.
namespace Console {
void write(FILE *stream, const QByteArray &bytes);
void write(FILE *stream, const QString &text);
// All of standard input as UTF-8 text.
QString readStandardInput();
}
