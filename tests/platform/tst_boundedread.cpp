#include "PipeTransfer.h"
#include "SelectionReadBudget.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Bytes that differ from one position to the next, so a lost or repeated
// part shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Through the raw pointer: operator[] checks for sharing at every byte,
    // which adds up to seconds over 32 MB in a debug build.
    char *data = bytes.data();
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = char((i * 131) ^ (i >> 11));
    }
    return bytes;
}

// A field of /proc/self/status in bytes: VmRSS, or VmHWM, the peak since
// the last resetPeak().
qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':'))) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The other program at the pipe's write end, on a thread of its own: it
// writes `bytes` and closes, or with `endless` writes until the reader has
// gone. Counts what the pipe took.
class Writer
{
public:
    Writer(int fd, QByteArray bytes, bool endless)
        : m_thread([this, fd, bytes = std::move(bytes), endless] {
            do {
                for (qsizetype done = 0; done < bytes.size();) {
                    const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                    if (count <= 0) {
                        ::close(fd);
                        return;
                    }
                    done += count;
                    m_written += count;
                }
            } while (endless);
            ::close(fd);
        })
    {
    }
    ~Writer() { finish(); }

    // What the pipe took, once the writer is done.
    qint64 written()
    {
        finish();
        return m_written;
    }

private:
    void finish()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::atomic<qint64> m_written = 0;
    std::thread m_thread;
};

}

class TestBoundedRead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readStopsAtTheBoundOrTheDeadline_data();
    void readStopsAtTheBoundOrTheDeadline();
    void budgetCountsEachTypesBytesOnce_data();
    void budgetCountsEachTypesBytesOnce();
};

void TestBoundedRead::initTestCase()
{
    // The endless writer learns that the reader has gone from EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(maximumSelectionReadBytes > 100'000'000);
}

void TestBoundedRead::readStopsAtTheBoundOrTheDeadline_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<bool>("deadlinePassed");
    QTest::addColumn<bool>("whole");

    const qsizetype mebibyte = 1024 * 1024;
    QTest::newRow("32 MB within the shared bound") << 32 * mebibyte << false << maximumSelectionReadBytes << false << true;
    QTest::newRow("exactly the bound") << mebibyte << false << mebibyte << false << true;
    QTest::newRow("one byte past the bound") << mebibyte + 1 << false << mebibyte << false << false;
    QTest::newRow("a writer that never stops") << qsizetype(64 * 1024) << true << mebibyte << false << false;
    QTest::newRow("a writer that never stops, 64 MB bound") << qsizetype(64 * 1024) << true << 64 * mebibyte << false << false;
    QTest::newRow("nothing at all") << qsizetype(0) << false << mebibyte << false << true;
    // An owner that keeps the pipe full is never waited for, and the
    // deadline still counts.
    QTest::newRow("deadline passed, the pipe never empty") << qsizetype(4096) << false << mebibyte << true << false;
}

void TestBoundedRead::readStopsAtTheBoundOrTheDeadline()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, endless);
    QFETCH(qsizetype, maxBytes);
    QFETCH(bool, deadlinePassed);
    QFETCH(bool, whole);

    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
    QVERIFY(capacity > 0);
    const QByteArray bytes = pattern(size);
    Writer writer(fds[1], bytes, endless);
    if (deadlinePassed) {
        // Everything sits in the pipe before the read begins.
        QCOMPARE(writer.written(), qint64(size));
    }

    QVERIFY(resetPeak());
    const qint64 before = statusBytes("VmRSS");
    const auto deadline = std::chrono::steady_clock::now() + (deadlinePassed ? -1ms : 20s);
    const std::optional<QByteArray> read = QCoro::waitFor(PipeTransfer::readAll(fds[0], deadline, maxBytes));
    const qint64 grown = statusBytes("VmHWM") - before;

    QCOMPARE(read.has_value(), whole);
    if (whole) {
        QVERIFY(*read == bytes);
    }
    // Taken in: the bound and one byte more at most; what else the writer
    // got rid of still sat in the pipe when the reader left.
    QVERIFY2(writer.written() <= maxBytes + 1 + capacity, QByteArray::number(writer.written()).constData());
    // The buffer held no more than that at any time, and was not copied as
    // it grew; a few MB go to the event loop and the writer's thread.
    // AddressSanitizer keeps freed blocks in quarantine, so the resident
    // peak says nothing about the buffer there.
#ifndef __SANITIZE_ADDRESS__
    const qsizetype held = endless ? maxBytes : std::min(size, maxBytes);
    QVERIFY2(grown < held + 8 * 1024 * 1024, QByteArray::number(grown).constData());
#else
    Q_UNUSED(grown)
#endif
}

void TestBoundedRead::budgetCountsEachTypesBytesOnce_data()
{
    QTest::addColumn<QByteArrayList>("transfers");
    QTest::addColumn<qsizetype>("left");

    QTest::newRow("nothing read") << QByteArrayList {} << qsizetype(100);
    QTest::newRow("different types add up") << QByteArrayList { "plain text", "<b>html</b>" } << qsizetype(100 - 10 - 11);
    QTest::newRow("the same text under three names") << QByteArrayList { "plain text", "plain text", "plain text" } << qsizetype(90);
    QTest::newRow("equal size, other bytes") << QByteArrayList { "plain text", "plain tex!" } << qsizetype(80);
    QTest::newRow("the whole budget") << QByteArrayList { QByteArray(100, 'x'), QByteArray(100, 'x'), QByteArray() } << qsizetype(0);
}

void TestBoundedRead::budgetCountsEachTypesBytesOnce()
{
    QFETCH(QByteArrayList, transfers);
    QFETCH(qsizetype, left);

    SelectionReadBudget budget(100);
    for (const QByteArray &transfer : std::as_const(transfers)) {
        QCOMPARE(budget.keep(transfer), transfer);
    }
    QCOMPARE(budget.left(), left);
}

QTEST_GUILESS_MAIN(TestBoundedRead)
#include "tst_boundedread.moc"
