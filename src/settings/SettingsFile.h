#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whether the settings file may be used, judged before anything opens it:
// a regular file, or a link to one, of at most maximumSize bytes. Whatever
// else stands there (a pipe, a device, a folder, a huge file) is never read
// and never written: reading a pipe waits for a writer, and a device such
// as /dev/zero never ends.
namespace SettingsFile {

// A thousand times more than a real settings file holds.
constexpr qint64 maximumSize = 1024 * 1024;

struct Reading
{
    // Why the file must not be used, as the end of a sentence ("it is a
    // named pipe"); nullopt when it may be (or when there is none yet).
    std::optional<QString> problem;
    // The file's bytes; empty when there is no file yet or a problem.
    QByteArray contents;
};

// Checks the path, then reads it without waiting on whatever may have taken
// its place since.
Reading read(const QString &path);

// Checks the path without opening it.
std::optional<QString> problem(const QString &path);

}
