/*
 * Tests how clipboard items are handed from one process to another through a file.
 * writeHandOverFile stores items in a file in the directory that XDG_RUNTIME_DIR names, and
 * takeHandOverFile reads such a file once and deletes it. keep serves the file's items on a
 * clipboard until another program becomes the owner, and handOver starts a keeper program with a
 * deadline. initTestCase points XDG_RUNTIME_DIR at a private temporary directory, and init empties
 * it before every test, so leftoverFiles reports only what the current test left.
 */
#include "ClipboardKeeper.h"
#include "FakeClipboard.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// The first item holds text and a large image payload. The second is empty, so a round trip must
// keep empty items and item order too.
QList<ClipboardItem> sampleItems()
{
    // The explicit length of 16 is needed because the literal holds NUL bytes, and without it the
    // array would stop at the first one.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    png.append(QByteArray(300000, '\xff'));
    ClipboardItem first;
    first.insert(QStringLiteral("text/plain;charset=utf-8"), QByteArray("synergy \xe2\x80\x94 \xf0\x9f\x94\xa5"));
    first.insert(QStringLiteral("image/png"), png);
    return { first, ClipboardItem() };
}

}

class TestClipboardKeeper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void handOverFileIsPrivateAndReadOnce();
    void foreignOrDamagedFiles();
    void keeperServesUntilSomeoneElseTakesOver();
    void handOverLeavesNoBytesBehind_data();
    void handOverLeavesNoBytesBehind();

private:
    QStringList leftoverFiles() const;

    QTemporaryDir m_runtime;
};

void TestClipboardKeeper::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // The directory is limited to its owner, and the environment variable is set before any
    // ClipboardKeeper call reads it.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestClipboardKeeper::init()
{
    QDir runtime(m_runtime.path());
    for (const QString &name : runtime.entryList(QDir::Files)) {
        runtime.remove(name);
    }
}

QStringList TestClipboardKeeper::leftoverFiles() const
{
    return QDir(m_runtime.path()).entryList(QDir::Files);
}

void TestClipboardKeeper::handOverFileIsPrivateAndReadOnce()
{
    const std::optional<QString> path = ClipboardKeeper::writeHandOverFile(sampleItems());
    QVERIFY(path.has_value());
    QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(m_runtime.path()).absoluteFilePath());
    // The user bits are masked out, leaving exactly owner read and write; any group or other bit
    // would make the comparison fail.
    QCOMPARE(QFile::permissions(*path) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);

    QCOMPARE(ClipboardKeeper::takeHandOverFile(*path), std::optional(sampleItems()));
    QVERIFY(!QFile::exists(*path));
    // A second take of the same path gives nothing, because the first one deleted the file.
    QCOMPARE(ClipboardKeeper::takeHandOverFile(*path), std::nullopt);
}

void TestClipboardKeeper::foreignOrDamagedFiles()
{
    // Not ours: read nothing, delete nothing.
    const QString foreign = m_runtime.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("quarterly numbers, keep me\n");
    }
    QCOMPARE(ClipboardKeeper::takeHandOverFile(foreign), std::nullopt);
    QVERIFY(QFile::exists(foreign));

    // Ours but cut short: nothing taken, and the partial bytes are gone.
    const std::optional<QString> path = ClipboardKeeper::writeHandOverFile(sampleItems());
    QVERIFY(path.has_value());
    // The file is cut to half its size so that it ends partway through the items.
    QVERIFY(QFile::resize(*path, QFileInfo(*path).size() / 2));
    QCOMPARE(ClipboardKeeper::takeHandOverFile(*path), std::nullopt);
    QVERIFY(!QFile::exists(*path));
}

// The keeper serves the items until a timer replaces the clipboard content, then exits with 0 and
// deletes its file. A missing file makes it exit with 1 without any write.
void TestClipboardKeeper::keeperServesUntilSomeoneElseTakesOver()
{
    // Tells how often the keeper asked whether it still holds the clipboard.
    struct WatchedClipboard : FakeClipboard
    {
        bool ownsContents() const override
        {
            ++ownershipChecks;
            return FakeClipboard::ownsContents();
        }
        // This is mutable because ownsContents is const but still has to count.
        mutable int ownershipChecks = 0;
    };
    WatchedClipboard clipboard;
    const std::optional<QString> path = ClipboardKeeper::writeHandOverFile(sampleItems());
    QVERIFY(path.has_value());

    // Another program takes over once the keeper has found itself still
    // the owner more than once.
    std::optional<QList<ClipboardItem>> servedMeanwhile;
    // Every 5 ms the timer checks the count. Once the keeper has found itself the owner at least
    // twice, the timer records what is on the clipboard and lets another program take over.
    QTimer takeOver;
    takeOver.setInterval(5ms);
    QObject::connect(&takeOver, &QTimer::timeout, [&] {
        if (clipboard.ownershipChecks >= 2) {
            takeOver.stop();
            servedMeanwhile = clipboard.currentItems();
            clipboard.setExternalString(QStringLiteral("another program"));
        }
    });
    takeOver.start();
    const int exitCode = QCoro::waitFor(ClipboardKeeper::keep(&clipboard, *path, 10ms));

    QCOMPARE(exitCode, 0);
    QCOMPARE(servedMeanwhile, std::optional(sampleItems()));
    QVERIFY(!QFile::exists(*path));
    QCOMPARE(clipboard.currentString(), std::optional(QStringLiteral("another program")));

    // Nothing to serve: the keeper quits at once without touching the clipboard.
    clipboard.writeLog.clear();
    // keep is called here without the third argument.
    QCOMPARE(QCoro::waitFor(ClipboardKeeper::keep(&clipboard, m_runtime.filePath(QStringLiteral("missing")))), 1);
    QVERIFY(clipboard.writeLog.isEmpty());
}

void TestClipboardKeeper::handOverLeavesNoBytesBehind_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("owned");

    // A keeper that never takes over, one that cannot start, and a clipboard
    // that is not ours to hand over.
    QTest::newRow("keeper never takes over") << QStringLiteral("/bin/true") << true;
    QTest::newRow("keeper does not start") << m_runtime.filePath(QStringLiteral("no-such-program")) << true;
    QTest::newRow("not our clipboard") << QStringLiteral("/bin/true") << false;
}

// The clipboard either holds our items or an outside program's, and then handOver runs with a 100
// ms deadline. In every row the runtime directory must end up empty, and ownership must be
// unchanged.
void TestClipboardKeeper::handOverLeavesNoBytesBehind()
{
    QFETCH(QString, program);
    QFETCH(bool, owned);

    FakeClipboard clipboard;
    if (owned) {
        QCoro::waitFor(clipboard.writeItems(sampleItems()));
    } else {
        clipboard.setExternalItems(sampleItems());
    }

    // A keeper that never takes over is waited for until the deadline.
    QCoro::waitFor(ClipboardKeeper::handOver(&clipboard, program, 100ms));

    QCOMPARE(leftoverFiles(), QStringList());
    QCOMPARE(clipboard.ownsContents(), owned);
}

QTEST_GUILESS_MAIN(TestClipboardKeeper)
#include "tst_clipboardkeeper.moc"
