/*
 * Moves clipboard contents from a process that is about to end to a detached keeper process.
 * handOver snapshots the items into a private file and starts the keeper. The keeper reads and
 * unlinks that file through takeHandOverFile, writes the items back in keep, and exits once it no
 * longer owns the clipboard. The file holds a magic number, a version and the item list, in a
 * pinned data-stream format.
 */
#include "ClipboardKeeper.h"

#include <QCoroTimer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace std::chrono_literals;

namespace {

constexpr quint32 fileMagic = 0x54564B43; // "TVKC"
constexpr quint32 fileVersion = 1;
constexpr auto takeOverPoll = 20ms;

}

QString ClipboardKeeper::commandName()
{
    return QStringLiteral("keep-clipboard");
}

QCoro::Task<> ClipboardKeeper::handOver(Clipboard *clipboard, QString program, std::chrono::milliseconds deadline)
{
    // There is nothing to hand over when no clipboard is given or another program already owns it.
    if (!clipboard || !clipboard->ownsContents()) {
        co_return;
    }
    QCoro::Task<ClipboardRead> reading = clipboard->items();
    const ClipboardRead read = co_await std::move(reading);
    if (read.items.isEmpty()) {
        co_return;
    }
    const std::optional<QString> file = writeHandOverFile(read.items);
    if (!file) {
        co_return;
    }

    QProcess keeper;
    keeper.setProgram(program);
    keeper.setArguments({ commandName(), *file });
    // Inheriting our output would keep a caller's pipe open for as long as
    // the keeper runs.
    keeper.setStandardInputFile(QProcess::nullDevice());
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.setStandardErrorFile(QProcess::nullDevice());
    keeper.setWorkingDirectory(QDir::rootPath());
    // Polls every 20 ms until the keeper's taking ownership makes ownsContents false; with a 3 s
    // deadline that is at most about 150 polls. A failed start skips the wait altogether.
    if (keeper.startDetached()) {
        QElapsedTimer waited;
        waited.start();
        while (clipboard->ownsContents() && waited.elapsed() < deadline.count()) {
            co_await QCoro::sleepFor(takeOverPoll);
        }
    }
    // Gone already when the keeper read it; otherwise the bytes must not stay.
    QFile::remove(*file);
}

QCoro::Task<int> ClipboardKeeper::keep(Clipboard *clipboard, QString handOverFile, std::chrono::milliseconds poll)
{
    const std::optional<QList<ClipboardItem>> items = takeHandOverFile(handOverFile);
    // A missing, foreign or empty file yields exit code 1 without touching the clipboard.
    if (!clipboard || !items || items->isEmpty()) {
        co_return 1;
    }
    QCoro::Task<> written = clipboard->writeItems(*items);
    co_await written;
    while (clipboard->ownsContents()) {
        co_await QCoro::sleepFor(poll);
    }
    co_return 0;
}

std::optional<QString> ClipboardKeeper::writeHandOverFile(const QList<ClipboardItem> &items)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
        return std::nullopt;
    }
    // Created readable and writable by the owner only.
    QTemporaryFile file(directory + QStringLiteral("/tralvento-clipboard-XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) {
        return std::nullopt;
    }
    QDataStream stream(&file);
    // The reader sets the same version, so writer and reader use one byte layout.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << fileMagic << fileVersion << items;
    const bool written = stream.status() == QDataStream::Ok && file.flush();
    file.close();
    if (!written) {
        file.remove();
        return std::nullopt;
    }
    return file.fileName();
}

std::optional<QList<ClipboardItem>> ClipboardKeeper::takeHandOverFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    stream >> magic >> version;
    // The header is checked before the unlink, so a file that is not ours stays in place.
    if (stream.status() != QDataStream::Ok || magic != fileMagic || version != fileVersion) {
        return std::nullopt;
    }
    // Unlinked at once; the open handle still reads it.
    QFile::remove(path);
    QList<ClipboardItem> items;
    stream >> items;
    // Leftover bytes mean the file is not what writeHandOverFile wrote, so it is rejected even
    // though it is already deleted.
    if (stream.status() != QDataStream::Ok || !stream.atEnd()) {
        return std::nullopt;
    }
    return items;
}
