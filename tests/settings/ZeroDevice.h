#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A device that reads as endless zero bytes, for a settings file that is
// not a file. A faulty store that writes through a link to it replaces the
// device node with a file, so where the test may make device nodes (as root)
// it makes one of its own in `folder`; where it may not, /dev/zero is used
// only when /dev is not writable either. Empty when neither holds.
inline QString zeroDevice(const QString &folder)
{
    const QString own = folder + QStringLiteral("/zero");
    if (::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        return own;
    }
    return ::access("/dev", W_OK) == 0 ? QString() : QStringLiteral("/dev/zero");
}
