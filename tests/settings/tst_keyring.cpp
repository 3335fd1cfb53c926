#include "Keyring.h"
#include "LibsecretSecretStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

char *toString(const std::optional<QString> &text)
{
    return text ? QTest::toString(*text) : qstrdup("nothing");
}

// Runs against the unlocked gnome-keyring of the test session's private bus.
class TestKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void neverWrittenReadsAsNothing();
    void replacingLeavesOneItem();
    void settingDeletesEveryOldItem();
    void emptyValueDeletes();
    void storedBytes_data();
    void storedBytes();
    void noSessionBus();
    void stalledService();

private:
    // The items secret-tool finds for the API key, as their secrets.
    static QStringList itemSecrets();
    static QString runProbe(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

    LibsecretSecretStore m_store;
};

void TestKeyring::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
        QSKIP("needs the keyring of scripts/test-session.sh");
    }
}

void TestKeyring::init()
{
    QCoro::waitFor(Keyring::set(&m_store, QString(), u"apiKey"_s));
    QCOMPARE(itemSecrets(), QStringList());
}

void TestKeyring::cleanupTestCase()
{
    QCoro::waitFor(Keyring::set(&m_store, QString(), u"apiKey"_s));
}

QStringList TestKeyring::itemSecrets()
{
    QProcess tool;
    tool.start(u"secret-tool"_s, { u"search"_s, u"--all"_s, u"service"_s, Keyring::service(), u"account"_s, u"apiKey"_s });
    if (!tool.waitForFinished(30000)) {
        return { u"secret-tool did not finish"_s };
    }
    QStringList secrets;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        if (line.startsWith("secret = ")) {
            secrets.append(QString::fromUtf8(line.mid(9)));
        }
    }
    return secrets;
}

void TestKeyring::neverWrittenReadsAsNothing()
{
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), std::nullopt);
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"never-written"_s)), std::nullopt);
    QCOMPARE(itemSecrets(), QStringList());
}

void TestKeyring::replacingLeavesOneItem()
{
    QCoro::waitFor(Keyring::set(&m_store, u"sk-first"_s, u"apiKey"_s));
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), u"sk-first"_s);
    // Made back to back without waiting, as a settings field typed into
    // does: the read queued behind them sees the last.
    Keyring::set(&m_store, u"sk-second"_s, u"apiKey"_s);
    Keyring::set(&m_store, u"sk-third"_s, u"apiKey"_s);
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), u"sk-third"_s);
    QCOMPARE(itemSecrets(), QStringList { u"sk-third"_s });
    // Other accounts are separate items.
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"otherAccount"_s)), std::nullopt);
}

void TestKeyring::settingDeletesEveryOldItem()
{
    // libsecret replaces an item with the very same attributes, so the
    // duplicates come from another client and carry an extra attribute.
    for (const QString &extra : { u"1"_s, u"2"_s }) {
        QProcess tool;
        tool.start(u"secret-tool"_s,
            { u"store"_s, u"--label=left over"_s, u"service"_s, Keyring::service(), u"account"_s, u"apiKey"_s, u"copy"_s, extra });
        tool.write("sk-old-" + extra.toUtf8());
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
    }
    QCOMPARE(itemSecrets().size(), 2);

    QCoro::waitFor(Keyring::set(&m_store, u"sk-new"_s, u"apiKey"_s));
    QCOMPARE(itemSecrets(), QStringList { u"sk-new"_s });
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), u"sk-new"_s);
}

void TestKeyring::emptyValueDeletes()
{
    QCoro::waitFor(Keyring::set(&m_store, u"sk-gone"_s, u"apiKey"_s));
    QCOMPARE(itemSecrets(), QStringList { u"sk-gone"_s });
    QCoro::waitFor(Keyring::set(&m_store, QString(), u"apiKey"_s));
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), std::nullopt);
    QCOMPARE(itemSecrets(), QStringList());
    // Clearing what is not there is not a failure.
    QVERIFY(QCoro::waitFor(m_store.clear(Keyring::service(), u"apiKey"_s)));
}

void TestKeyring::storedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("text");

    QTest::newRow("ascii") << QByteArray("sk-proj-123") << std::optional(u"sk-proj-123"_s);
    QTest::newRow("multi-byte") << QString(u"ключ-🔑"_s).toUtf8() << std::optional(u"ключ-🔑"_s);
    QTest::newRow("inner nul") << QByteArray("a\0b", 3) << std::optional(QString(u"a\0b"_s));
    QTest::newRow("invalid byte") << QByteArray("sk-\xff") << std::optional<QString>();
    QTest::newRow("cut sequence") << QByteArray("sk-\xe2\x82") << std::optional<QString>();
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << std::optional<QString>();
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << std::optional<QString>();
}

void TestKeyring::storedBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, text);

    QVERIFY(QCoro::waitFor(m_store.store(Keyring::service(), u"apiKey"_s, bytes)));
    QCOMPARE(QCoro::waitFor(m_store.lookup(Keyring::service(), u"apiKey"_s)), std::optional(bytes));
    QCOMPARE(QCoro::waitFor(Keyring::get(&m_store, u"apiKey"_s)), text);
}

QString TestKeyring::runProbe(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    probe.start(program, arguments);
    // The probe makes three calls. Bounded by the store each gives up within
    // a few seconds; unbounded, each would wait at least the bus's 25-second
    // default (a prompt waits for ever), which this limit does not allow.
    if (!probe.waitForFinished(45000)) {
        probe.kill();
        probe.waitForFinished();
        return u"hung"_s;
    }
    qInfo("probe finished after %lld ms", static_cast<long long>(clock.elapsed()));
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        return u"failed: "_s + QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError());
    }
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

void TestKeyring::noSessionBus()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
    QCOMPARE(runProbe(QStringLiteral(KEYRING_PROBE), {}, environment), u"absent"_s);
}

void TestKeyring::stalledService()
{
    // A bus of its own, where the probe holds the service name and never
    // answers: every call must give up by itself, while the probe's event
    // loop keeps turning.
    QCOMPARE(runProbe(u"dbus-run-session"_s, { u"--"_s, QStringLiteral(KEYRING_PROBE), u"--stalled-service"_s },
                 QProcessEnvironment::systemEnvironment()),
        u"absent\nloop turned"_s);
    QCOMPARE(itemSecrets(), QStringList());
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
