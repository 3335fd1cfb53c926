/*
 * Decides whether a settings path may be used, and reads it. problem stats the path, following
 * links, and rejects anything but a regular file of at most maximumSize bytes. read runs that
 * check, opens without blocking, and checks the open descriptor again with fstat, so whatever took
 * the path's place since is judged too. It then reads in chunks until end of file. Every problem
 * comes back as the end of a sentence.
 */
#include "SettingsFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace SettingsFile {

namespace {

std::optional<QString> problemWith(const struct stat &info)
{
    if (S_ISREG(info.st_mode)) {
        if (info.st_size > maximumSize) {
            return u"it holds %1 bytes, more than the %2 a settings file may hold"_s.arg(qint64(info.st_size)).arg(maximumSize);
        }
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        return u"it is a folder"_s;
    }
    if (S_ISFIFO(info.st_mode)) {
        return u"it is a named pipe"_s;
    }
    if (S_ISCHR(info.st_mode)) {
        return u"it is a character device"_s;
    }
    if (S_ISBLK(info.st_mode)) {
        return u"it is a block device"_s;
    }
    if (S_ISSOCK(info.st_mode)) {
        return u"it is a socket"_s;
    }
    return u"it is not a regular file"_s;
}

// Joins the verb and errno's system text, as in "it cannot be opened: " followed by that text.
QString systemError(const char *what, int error)
{
    return u"it cannot be %1: %2"_s.arg(QLatin1StringView(what), qt_error_string(error));
}

// Closes the descriptor when it leaves scope, so every early return in read closes it; copying is
// deleted so it is closed once.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

}

std::optional<QString> problem(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // No file yet (a dangling link included): the first write makes one.
        return errno == ENOENT ? std::nullopt : std::optional(systemError("examined", errno));
    }
    return problemWith(info);
}

Reading read(const QString &path)
{
    if (std::optional<QString> found = problem(path)) {
        return { std::move(found), {} };
    }
    // Something swapped in since the check must not make the open wait.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // ENOENT here means the file went away after the check, which reads as no file yet.
        return { errno == ENOENT ? std::nullopt : std::optional(systemError("opened", errno)), {} };
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        return { systemError("examined", errno), {} };
    }
    if (std::optional<QString> found = problemWith(info)) {
        return { std::move(found), {} };
    }
    QByteArray contents;
    // Only a hint: the loop reads to end of file, since the file may grow meanwhile.
    contents.reserve(qsizetype(info.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return { systemError("read", errno), {} };
        }
        if (got == 0) {
            break;
        }
        contents.append(chunk, got);
        // Checked after each chunk, so at most one chunk past maximumSize is held before giving
        // up.
        if (contents.size() > maximumSize) {
            return { u"it grew past the %1 bytes a settings file may hold"_s.arg(maximumSize), {} };
        }
    }
    return { std::nullopt, contents };
}

}
