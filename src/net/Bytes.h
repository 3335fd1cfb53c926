#pragma once

#include <QByteArrayView>

// Protocol text, byte by byte.
namespace Bytes {

// The value of an ASCII hexadecimal digit, or -1.
int hexDigitValue(char c);
// Without the spaces and tabs at either end.
QByteArrayView trimmedBlanks(QByteArrayView text);

}
