#include "Platform.h"
#include "SettingsStore.h"
#include "XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestXdgAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void registerAndUnregister_data();
    void registerAndUnregister();
    void readsExistingEntry_data();
    void readsExistingEntry();
    void registerReplacesDisabledEntry();
    void refusedRegistrationSnapsBack();
    void refusedUnregistration();

private:
    void writeEntry(const QByteArray &contents) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_autostart;
};

namespace {

const QString program = u"/usr/bin/tralvento"_s;

}

void TestXdgAutostart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_autostart = m_dir->filePath(u"config/autostart"_s);
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestXdgAutostart::cleanup()
{
    Platform::services().loginItems = nullptr;
}

void TestXdgAutostart::writeEntry(const QByteArray &contents) const
{
    QVERIFY(QDir().mkpath(m_autostart));
    QFile file(m_autostart + u'/' + XdgAutostartLoginItem::entryFileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void TestXdgAutostart::registerAndUnregister_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("execLine");

    QTest::newRow("plain") << program << QStringList {} << QByteArray(R"(Exec="/usr/bin/tralvento")");
    QTest::newRow("with an argument") << program << QStringList { u"tray"_s } << QByteArray(R"(Exec="/usr/bin/tralvento" "tray")");
    // Every character the entry format reserves: quoted and escaped, then
    // escaped once more as a string value.
    QTest::newRow("awkward path") << u"/opt/my apps/a\\b\"c$d`e%f\tg/tralvento"_s << QStringList { u"--x=\"%\""_s }
                                  << QByteArray(R"(Exec="/opt/my apps/a\\\\b\\"c\\$d\\`e%%f\tg/tralvento" "--x=\\"%%\\"")");
}

void TestXdgAutostart::registerAndUnregister()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, execLine);

    XdgAutostartLoginItem item(m_autostart, program, arguments);
    QCOMPARE(item.entryPath(), m_autostart + u"/org.tralvento.Tralvento.desktop"_s);
    QVERIFY(!item.isEnabled());

    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isEnabled());
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
    QVERIFY2(lines.contains(execLine), lines.join('\n').constData());
    // Another program's entry under our name does not count as ours.
    QVERIFY(!XdgAutostartLoginItem(m_autostart, program + u"-other"_s).isEnabled());

    QCOMPARE(item.unregisterItem(), std::nullopt);
    QVERIFY(!QFile::exists(item.entryPath()));
    QVERIFY(!item.isEnabled());
    QCOMPARE(item.unregisterItem(), std::nullopt);
}

void TestXdgAutostart::readsExistingEntry_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/tralvento\n") << true;
    QTest::newRow("ours, quoted, with arguments")
        << QByteArray("# comment\n[Desktop Entry]\r\nName=T\r\nExec = \"/usr/bin/tralvento\" --tray %U\r\n") << true;
    QTest::newRow("explicitly shown") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tralvento\nHidden=false\n") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tralvento\nHidden=true\n") << false;
    QTest::newRow("disabled") << QByteArray("[Desktop Entry]\nExec=/usr/bin/tralvento\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("other program") << QByteArray("[Desktop Entry]\nExec=/usr/bin/other /usr/bin/tralvento\n") << false;
    QTest::newRow("program as an argument of env") << QByteArray("[Desktop Entry]\nExec=env A=1 /usr/bin/tralvento\n") << false;
    QTest::newRow("exec in another group") << QByteArray("[Desktop Entry]\nName=T\n[Desktop Action x]\nExec=/usr/bin/tralvento\n") << false;
    QTest::newRow("only a localised exec") << QByteArray("[Desktop Entry]\nExec[de]=/usr/bin/tralvento\n") << false;
    QTest::newRow("open quote") << QByteArray("[Desktop Entry]\nExec=\"/usr/bin/tralvento\n") << false;
    QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestXdgAutostart::readsExistingEntry()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);

    writeEntry(contents);
    QCOMPARE(XdgAutostartLoginItem(m_autostart, program).isEnabled(), enabled);
}

void TestXdgAutostart::registerReplacesDisabledEntry()
{
    writeEntry("[Desktop Entry]\nExec=/usr/bin/tralvento\nHidden=true\n");
    XdgAutostartLoginItem item(m_autostart, program);
    QVERIFY(!item.isEnabled());
    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isEnabled());
}

void TestXdgAutostart::refusedRegistrationSnapsBack()
{
    // A file where the autostart folder belongs: refused even for root.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"config"_s)));
    QFile blocker(m_autostart);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    XdgAutostartLoginItem item(m_autostart, program);
    Platform::services().loginItems = &item;
    SettingsStore store(m_dir->filePath(u"Tralvento.conf"_s));
    QSignalSpy changed(&store, &SettingsStore::launchAtLoginChanged);

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(u"^Launch at login failed: Could not write .*autostart/"
                           u"org\\.tralvento\\.Tralvento\\.desktop: .+$"_s));
    store.setLaunchAtLogin(true);

    QVERIFY(!store.launchAtLogin());
    QCOMPARE(store.launchAtLoginToken(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(QFileInfo(m_autostart).isFile());
}

void TestXdgAutostart::refusedUnregistration()
{
    // As root only a non-empty folder in the entry's place makes removing it
    // fail.
    XdgAutostartLoginItem item(m_autostart, program);
    QVERIFY(QDir().mkpath(item.entryPath() + u"/inside"_s));

    const std::optional<QString> error = item.unregisterItem();
    QVERIFY(error);
    QVERIFY2(error->startsWith(u"Could not remove "_s + item.entryPath() + u": "_s), qPrintable(*error));
    QVERIFY(QFileInfo(item.entryPath()).isDir());
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdgautostart.moc"
