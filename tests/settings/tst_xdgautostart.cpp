/*
 * Tests XdgAutostartEntry, which writes, reads and removes the program's desktop entry in an
 * autostart folder, and how SettingsStore reacts when that fails. initTestCase makes a folder of
 * executable stubs once, and init gives each test a fresh, not yet created, autostart folder and
 * makes any unexpected warning fail the test. The tests check the escaping of the Exec and TryExec
 * lines, against desktop-file-validate too; that only a visible entry whose plain Exec starts with
 * this existing program counts as enabled; the exact errors when writing or removing fails; and
 * how TRALVENTO_PROGRAM chooses the current program.
 */
#include "SettingsStore.h"
#include "XdgAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestXdgAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registerAndUnregister_data();
    void registerAndUnregister();
    void writtenEntryIsValid_data();
    void writtenEntryIsValid();
    void readsExistingEntry_data();
    void readsExistingEntry();
    void registerReplacesDisabledEntry();
    void entryOfAGoneProgram_data();
    void entryOfAGoneProgram();
    void currentProgram_data();
    void currentProgram();
    void refusedRegistrationSnapsBack();
    void refusedUnregistration();

private:
    void writeEntry(const QByteArray &contents) const;
    QString makeProgram(const QString &relativePath) const;

    // The programs the entries name exist: an entry whose program is gone
    // does not count.
    QTemporaryDir m_programs;
    // The executable stub bin/tralvento made once in initTestCase; most entries name it.
    QString m_program;
    // Replaced in each init, which deletes the previous folder and so every entry a test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: nothing creates it until writeEntry or a registration does, which
    // refusedRegistrationSnapsBack relies on.
    QString m_autostart;
};

// Writes a shell script stub with owner-only read, write and execute; it stops the run with qFatal
// because it returns a path and is also called from data functions.
QString TestXdgAutostart::makeProgram(const QString &relativePath) const
{
    const QString path = m_programs.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qFatal("cannot create %s", qPrintable(path));
    }
    return path;
}

void TestXdgAutostart::initTestCase()
{
    QVERIFY(m_programs.isValid());
    m_program = makeProgram(u"bin/tralvento"_s);
}

void TestXdgAutostart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_autostart = m_dir->filePath(u"config/autostart"_s);
    // With ".*" any warning fails the test, so the one expected warning must be declared with
    // ignoreMessage first.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestXdgAutostart::cleanup()
{
    // TRALVENTO_PROGRAM is cleared after each test so a currentProgram row cannot change later
    // results.
    qunsetenv("TRALVENTO_PROGRAM");
}

void TestXdgAutostart::writeEntry(const QByteArray &contents) const
{
    QVERIFY(QDir().mkpath(m_autostart));
    // The entry goes under the same file name the class itself uses.
    QFile file(m_autostart + u'/' + XdgAutostartEntry::entryFileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void TestXdgAutostart::registerAndUnregister_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("execLine");

    const QByteArray dir = m_programs.path().toUtf8();
    QTest::newRow("plain") << m_program << QStringList {} << QByteArray(R"(Exec=")" + dir + R"(/bin/tralvento")");
    QTest::newRow("with an argument") << m_program << QStringList { u"tray"_s }
                                      << QByteArray(R"(Exec=")" + dir + R"(/bin/tralvento" "tray")");
    // Every character the entry format reserves: quoted and escaped, then
    // escaped once more as a string value.
    QTest::newRow("awkward path") << makeProgram(u"my apps/a\\b\"c$d`e%f\tg/tralvento"_s) << QStringList { u"--x=\"%\""_s }
                                  << QByteArray(R"(Exec=")" + dir + R"(/my apps/a\\\\b\\"c\\$d\\`e%%f\tg/tralvento" "--x=\\"%%\\"")");
}

void TestXdgAutostart::registerAndUnregister()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, execLine);

    XdgAutostartEntry item(m_autostart, program, arguments);
    // The file name is fixed and does not depend on the program.
    QCOMPARE(item.entryPath(), m_autostart + u"/org.tralvento.Tralvento.desktop"_s);
    QVERIFY(!item.isEnabled());

    // nullopt means success; a failure returns its message.
    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isEnabled());
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
    QVERIFY2(lines.contains(execLine), lines.join('\n').constData());
    // The session skips the entry rather than fail once the program is gone.
    QVERIFY2(lines.contains("TryExec=" + program.toUtf8().replace('\\', "\\\\").replace('\t', "\\t")), lines.join('\n').constData());
    // Another program's entry under our name does not count as ours.
    QVERIFY(!XdgAutostartEntry(m_autostart, makeProgram(u"bin/tralvento-other"_s)).isEnabled());

    QCOMPARE(item.unregisterItem(), std::nullopt);
    QVERIFY(!QFile::exists(item.entryPath()));
    QVERIFY(!item.isEnabled());
    // Removing an entry that is already gone is not an error.
    QCOMPARE(item.unregisterItem(), std::nullopt);
}

void TestXdgAutostart::writtenEntryIsValid_data()
{
    // The same rows, so every Exec line the first test expects is also run past the validator.
    registerAndUnregister_data();
}

void TestXdgAutostart::writtenEntryIsValid()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty()) {
        QSKIP("desktop-file-validate is not installed");
    }
    XdgAutostartEntry item(m_autostart, program, arguments);
    QCOMPARE(item.registerItem(), std::nullopt);
    QProcess validate;
    // Merged channels put the validator's complaints in the failure message.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, { item.entryPath() });
    QVERIFY(validate.waitForFinished());
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0, validate.readAll().constData());
}

void TestXdgAutostart::readsExistingEntry_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");

    // @program@ becomes m_program's path; CRLF lines, comments, spaces around '=', quotes and
    // field codes still count as ours, while Hidden=true, X-GNOME-Autostart-enabled=false, another
    // first word, another group, a localised key only, an open quote, no Exec or an empty file do
    // not.
    QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=@program@\n") << true;
    QTest::newRow("ours, quoted, with arguments")
        << QByteArray("# comment\n[Desktop Entry]\r\nName=T\r\nExec = \"@program@\" --tray %U\r\n") << true;
    QTest::newRow("explicitly shown") << QByteArray("[Desktop Entry]\nExec=@program@\nHidden=false\n") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=@program@\nHidden=true\n") << false;
    QTest::newRow("disabled") << QByteArray("[Desktop Entry]\nExec=@program@\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("other program") << QByteArray("[Desktop Entry]\nExec=/bin/sh @program@\n") << false;
    QTest::newRow("program as an argument of env") << QByteArray("[Desktop Entry]\nExec=env A=1 @program@\n") << false;
    QTest::newRow("exec in another group") << QByteArray("[Desktop Entry]\nName=T\n[Desktop Action x]\nExec=@program@\n") << false;
    QTest::newRow("only a localised exec") << QByteArray("[Desktop Entry]\nExec[de]=@program@\n") << false;
    QTest::newRow("open quote") << QByteArray("[Desktop Entry]\nExec=\"@program@\n") << false;
    QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestXdgAutostart::readsExistingEntry()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);

    writeEntry(contents.replace("@program@", m_program.toUtf8()));
    QCOMPARE(XdgAutostartEntry(m_autostart, m_program).isEnabled(), enabled);
}

void TestXdgAutostart::registerReplacesDisabledEntry()
{
    // An entry for this very program but hidden must be rewritten, not left as is.
    writeEntry("[Desktop Entry]\nExec=" + m_program.toUtf8() + "\nHidden=true\n");
    XdgAutostartEntry item(m_autostart, m_program);
    QVERIFY(!item.isEnabled());
    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isEnabled());
}

void TestXdgAutostart::entryOfAGoneProgram_data()
{
    QTest::addColumn<QString>("gone");

    // Three ways the named program stops being runnable: missing, a folder (bin, which holds
    // m_program), and a plain file created without the execute bit.
    QTest::newRow("removed") << m_programs.filePath(u"removed/tralvento"_s);
    QTest::newRow("a folder now") << m_programs.filePath(u"bin"_s);
    const QString plainFile = m_programs.filePath(u"plain/tralvento"_s);
    QDir().mkpath(QFileInfo(plainFile).path());
    QFile(plainFile).open(QIODevice::WriteOnly);
    QTest::newRow("not executable") << plainFile;
}

void TestXdgAutostart::entryOfAGoneProgram()
{
    QFETCH(QString, gone);

    // Left behind by a build or an installation removed since.
    writeEntry("[Desktop Entry]\nExec=\"" + gone.toUtf8() + "\"\n");
    XdgAutostartEntry stale(m_autostart, gone);
    QVERIFY(!stale.isEnabled());
    // Registration refuses to name a program that is not executable, with this exact message.
    const std::optional<QString> refused = stale.registerItem();
    QVERIFY(refused);
    QCOMPARE(*refused, u"Could not write %1: %2 is not an executable program"_s.arg(stale.entryPath(), gone));

    // The program that runs now takes the entry over.
    XdgAutostartEntry item(m_autostart, m_program);
    QVERIFY(!item.isEnabled());
    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isEnabled());
    // The entry now names m_program, so the old object no longer sees it as its own.
    QVERIFY(!stale.isEnabled());
}

void TestXdgAutostart::currentProgram_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("isLauncher");

    // Only an absolute path to an existing program is taken; unset, relative or missing values
    // fall back to the test binary's own path.
    QTest::newRow("no launcher") << QByteArray() << false;
    QTest::newRow("launcher") << m_program.toUtf8() << true;
    QTest::newRow("relative path") << QByteArray("bin/tralvento") << false;
    QTest::newRow("gone") << m_programs.filePath(u"removed/tralvento"_s).toUtf8() << false;
}

void TestXdgAutostart::currentProgram()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, isLauncher);

    // Relative to the program folder, where a relative name would resolve.
    QDir::setCurrent(m_programs.path());
    // The null row leaves the variable unset.
    if (!variable.isNull()) {
        qputenv("TRALVENTO_PROGRAM", variable);
    }
    QCOMPARE(XdgAutostartEntry::currentProgram(), isLauncher ? m_program : QCoreApplication::applicationFilePath());
}

void TestXdgAutostart::refusedRegistrationSnapsBack()
{
    // A file where the autostart folder belongs: refused even for root.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"config"_s)));
    QFile blocker(m_autostart);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    XdgAutostartEntry item(m_autostart, m_program);
    // The store drives item when launch at login is set.
    SettingsStore store(m_dir->filePath(u"Tralvento.conf"_s), nullptr, &item);
    QSignalSpy changed(&store, &SettingsStore::launchAtLoginChanged);

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(u"^Launch at login failed: Could not write .*autostart/"
                           u"org\\.tralvento\\.Tralvento\\.desktop: .+$"_s));
    // Registration fails because a file sits where the folder must be made; the warning is logged
    // and the store snaps back: the value stays false, the token moves to 1 and one change is
    // signalled.
    store.setLaunchAtLogin(true);

    QVERIFY(!store.launchAtLogin());
    QCOMPARE(store.launchAtLoginToken(), 1);
    QCOMPARE(changed.count(), 1);
    // The blocking file is left in place, not replaced by a folder.
    QVERIFY(QFileInfo(m_autostart).isFile());
}

void TestXdgAutostart::refusedUnregistration()
{
    // As root only a non-empty folder in the entry's place makes removing it
    // fail.
    XdgAutostartEntry item(m_autostart, m_program);
    // A folder at the entry path with something inside it.
    QVERIFY(QDir().mkpath(item.entryPath() + u"/inside"_s));

    const std::optional<QString> error = item.unregisterItem();
    QVERIFY(error);
    QVERIFY2(error->startsWith(u"Could not remove "_s + item.entryPath() + u": "_s), qPrintable(*error));
    // The failed removal leaves the folder where it was.
    QVERIFY(QFileInfo(item.entryPath()).isDir());
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdgautostart.moc"
