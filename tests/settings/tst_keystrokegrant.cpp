#include "KeystrokeGrant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}

// The keystroke grant's token in the program's state folder, not in the
// settings file.
class TestKeystrokeGrant : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_folder = m_root->path() + u"/state/tralvento"_s;
    }

    void folderFollowsXdgStateHome_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("folder");

        QTest::newRow("set") << QByteArray("/var/tmp/somewhere") << u"/var/tmp/somewhere/tralvento"_s;
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + u"/.local/state/tralvento"_s;
        QTest::newRow("relative, ignored") << QByteArray("state") << QDir::homePath() + u"/.local/state/tralvento"_s;
    }

    void folderFollowsXdgStateHome()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, folder);
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        if (stateHome.isNull()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", stateHome);
        }
        const QString chosen = KeystrokeGrant::defaultFolder();
        if (wasSet) {
            qputenv("XDG_STATE_HOME", before);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
        QCOMPARE(chosen, folder);
    }

    // Written whole, for the user alone, and read back by the next run.
    void keptForTheUserAlone()
    {
        // A permissive umask must not leak the token to others.
        const mode_t oldMask = ::umask(0);
        {
            KeystrokeGrant grant(m_folder);
            QCOMPARE(grant.token(), QString());
            QVERIFY(grant.setToken(u"grant-1"_s));
            QVERIFY(grant.setToken(u"grant-2"_s));
        }
        ::umask(oldMask);
        const KeystrokeGrant nextRun(m_folder);
        QCOMPARE(nextRun.token(), u"grant-2"_s);
        QCOMPARE(modeOf(nextRun.filePath()), mode_t(0600));
        QCOMPARE(modeOf(m_folder), mode_t(0700));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList { u"keystroke-grant"_s });
    }

    // The token an older version kept in the settings file is the starting
    // value, asked only until the state file exists; even an empty file
    // (the grant forgotten) ends it.
    void earlierTokenOnlyUntilTheFileExists_data()
    {
        QTest::addColumn<std::optional<QString>>("written"); // nullopt: nothing written yet
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("earlierAsked");

        QTest::newRow("nothing written: the earlier token") << std::optional<QString>() << u"from-settings"_s << 1;
        QTest::newRow("written: the file's") << std::optional(u"from-state"_s) << u"from-state"_s << 0;
        QTest::newRow("forgotten: nothing") << std::optional(QString()) << QString() << 0;
    }

    void earlierTokenOnlyUntilTheFileExists()
    {
        QFETCH(std::optional<QString>, written);
        QFETCH(QString, token);
        QFETCH(int, earlierAsked);

        int asked = 0;
        KeystrokeGrant grant(m_folder, [&asked] {
            ++asked;
            return u"from-settings"_s;
        });
        if (written) {
            QVERIFY(grant.setToken(*written));
        }
        QCOMPARE(grant.token(), token);
        QCOMPARE(asked, earlierAsked);
    }

    void unwritableFolderIsReported()
    {
        QFile blocker(m_root->path() + u"/state"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KeystrokeGrant grant(m_folder);
        QVERIFY(!grant.setToken(u"grant-1"_s));
        QCOMPARE(grant.token(), QString());
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder;
};

QTEST_GUILESS_MAIN(TestKeystrokeGrant)
#include "tst_keystrokegrant.moc"
