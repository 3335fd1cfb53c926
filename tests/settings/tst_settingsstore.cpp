/*
 * Tests the settings store by building a SettingsStore on a fresh temporary path in each test,
 * together with the FakeSecretStore and FakeAutostartService held as members, and then checking
 * what it reports against what it leaves on disk. plant, stored and fileBytes go around the store
 * to write and read the file through QSettings or as raw bytes, so each expectation is checked
 * against the file itself and not only against the store's memory. The tests cover defaults,
 * planted values, property writes, the API key in the secret store, launch at login, endpoint
 * locality and the processing summary. They also cover files the store must leave untouched:
 * devices, named pipes, folders, oversized files and encoded variants. init makes any warning a
 * failure, so each test that expects a warning declares its exact text with ignoreMessage before
 * the warning can be raised.
 */
#include "EndpointPreset.h"
#include "FakeAutostartService.h"
#include "FakeSecretStore.h"
#include "Keyring.h"
#include "LogCapture.h"
#include "QuickTry.h"
#include "SettingsStore.h"
#include "StoredShortcut.h"
#include "ZeroDevice.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

// Lets QCOMPARE print an optional key combination when a comparison fails, as its key and
// modifiers in hexadecimal, or as "none" when it is empty, so a failed shortcut check shows both
// sides.
char *toString(const std::optional<QKeyCombination> &combo)
{
    return QTest::toString(
        combo ? u"{key 0x%1, modifiers 0x%2}"_s.arg(combo->key(), 0, 16).arg(combo->keyboardModifiers().toInt(), 0, 16) : u"none"_s);
}

namespace {

// The bytes freshInstallation expects the default shortcut to be stored as. They are compared byte
// for byte, so the key order and the absence of spaces are part of what is checked.
const QByteArray defaultShortcutJson = R"({"keyCode":17,"modifiers":2304})";
// The shortcut the store is expected to report whenever no readable shortcut is stored: on a fresh
// install, an unusable file or an unreadable entry.
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
// A map in the older "shortcuts" format. storedValues expects its "translateSelection" entry to
// resolve to Ctrl+Meta+A, and expects the "other" entry to be ignored.
const QByteArray legacyMap = R"({"other":{"keyCode":1,"modifiers":256},"translateSelection":{"keyCode":0,"modifiers":4352}})";

}

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so no test sees the files, secrets or
    // autostart state of another.
    void init();

    void freshInstallation();
    void keystrokeGrantOutlivesTheProgram();
    void storedValues_data();
    void storedValues();
    void assignment_data();
    void assignment();
    void apiKeyGoesToTheSecretStore();
    void apiKeyFillsInWhenTheStoreAnswers();
    void refusedKeyIsLoggedWithoutTheKey();
    void apiKeyAskedForOnRequest_data();
    void apiKeyAskedForOnRequest();
    void keySetBeforeTheStoreAnswersWins_data();
    void keySetBeforeTheStoreAnswersWins();
    void keyWritesAreQueuedInOrder();
    void storeGoneBeforeTheAnswer();
    void valuesSurviveRestart();
    void unchangedValuesAreNotRewritten();
    void clearedShortcutStaysCleared();
    void previousVersionsFileReadsTheSame_data();
    void previousVersionsFileReadsTheSame();
    void unreadableShortcutIsKept_data();
    void unreadableShortcutIsKept();
    void linkToARegularFileIsUsed();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
    void fileReplacedWhileRunning_data();
    void fileReplacedWhileRunning();
    void streamedVariantsAreNeverDecoded();
    void launchAtLogin_data();
    void launchAtLogin();
    void endpointIsLocal_data();
    void endpointIsLocal();
    void processingSummary_data();
    void processingSummary();
    void presetsAgreeWithLocality();
    void defaultPathFollowsXdgConfigHome();

private:
    void plant(const QVariantMap &values) const;
    QVariant stored(const QString &key) const;
    QByteArray fileBytes() const;

    // Replaced in init, so each test starts with an empty folder that is removed when the next
    // test replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // Recreated in init, so its items, recorded calls and held answers start empty in every test.
    std::unique_ptr<FakeSecretStore> m_secrets;
    // Reset by assignment in init, because it is a plain member that lives as long as the test
    // object.
    FakeAutostartService m_autostart;
};

void TestSettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The Tralvento subfolder does not exist yet, so a store that writes at start must create it.
    // Tests that write the file by hand call mkpath first.
    m_path = m_dir->filePath(u"Tralvento/Tralvento.conf"_s);
    m_secrets = std::make_unique<FakeSecretStore>();
    m_autostart = FakeAutostartService();
    // Any warning now fails the test, unless an earlier QTest::ignoreMessage matched it. This is
    // how the tests prove that a warning comes only where they expect it, and only once.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// Writes through QSettings in INI format, so values take QSettings' own encoding (a QByteArray
// becomes an @ByteArray(...) entry). Each call opens a new QSettings on the path and syncs before
// returning, so a store created afterwards reads the planted values from disk.
void TestSettingsStore::plant(const QVariantMap &values) const
{
    QSettings settings(m_path, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) {
        settings.setValue(it.key(), it.value());
    }
    settings.sync();
}

// Opens a new QSettings for each call, so the value returned is the one on disk now. Nothing
// cached from an earlier read can hide a write that the store did or did not make.
QVariant TestSettingsStore::stored(const QString &key) const
{
    return QSettings(m_path, QSettings::IniFormat).value(key);
}

// Returns empty data when the file cannot be opened. Tests compare this before and after a store
// runs to prove the file was not rewritten.
QByteArray TestSettingsStore::fileBytes() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The inner scope destroys the first store before the second one opens. Of two tokens set in a
// row, only the last one is read back by the next run.
void TestSettingsStore::keystrokeGrantOutlivesTheProgram()
{
    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        QCOMPARE(store.keystrokeRestoreToken(), QString());
        store.setKeystrokeRestoreToken(u"grant-1"_s);
        store.setKeystrokeRestoreToken(u"grant-2"_s);
    }
    // The next run offers the last grant back.
    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.keystrokeRestoreToken(), u"grant-2"_s);
}

// An empty folder: every getter must give its default, and the store may write only what it
// resolves at start.
void TestSettingsStore::freshInstallation()
{
    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);

    QCOMPARE(store.provider(), ProviderKind::localModel);
    QCOMPARE(store.endpointURL(), u"http://localhost:11434/v1"_s);
    QCOMPARE(store.endpointModel(), u"llama3.2"_s);
    QCOMPARE(store.apiKey(), QString());
    QCOMPARE(store.defaultTone(), Tone::normal);
    QCOMPARE(store.shortcut(), ctrlAltT);

    // Only the resolved shortcut is written at start.
    const QSettings file(m_path, QSettings::IniFormat);
    // The API key, provider and other values are not written at start; the shortcut is the only
    // key.
    QCOMPARE(file.allKeys(), QStringList { u"translateShortcut"_s });
    const QVariant shortcut = file.value(u"translateShortcut"_s);
    // The shortcut is stored as data and not as text. A text entry is a case that
    // unreadableShortcutIsKept treats as unreadable.
    QCOMPARE(shortcut.typeId(), QMetaType::QByteArray);
    QCOMPARE(shortcut.toByteArray(), defaultShortcutJson);
    // By default, constructing the store asks the secret store for the API key once, at once;
    // apiKeyAskedForOnRequest covers the other mode.
    QCOMPARE(m_secrets->calls, QStringList { u"lookup apiKey"_s });
}

// Each row plants values through QSettings and names what the store must report. Matching is
// case-sensitive and accepts only the store's own spellings: "openai" and "Roast" fall back to the
// defaults.
void TestSettingsStore::storedValues_data()
{
    QTest::addColumn<QVariantMap>("planted");
    QTest::addColumn<ProviderKind>("provider");
    QTest::addColumn<QString>("endpointURL");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<std::optional<QKeyCombination>>("shortcut");

    const QString ollama = u"http://localhost:11434/v1"_s;
    const std::optional<QKeyCombination> standard = ctrlAltT;
    const std::optional<QKeyCombination> none;

    QTest::newRow("custom provider") << QVariantMap { { u"provider"_s, u"openAICompatible"_s } } << ProviderKind::openAICompatible << ollama
                                     << Tone::normal << standard;
    QTest::newRow("provider not a raw value") << QVariantMap { { u"provider"_s, u"openai"_s } } << ProviderKind::localModel << ollama
                                              << Tone::normal << standard;
    QTest::newRow("tone normal") << QVariantMap { { u"defaultTone"_s, u"normal"_s } } << ProviderKind::localModel << ollama << Tone::normal
                                 << standard;
    QTest::newRow("tone capitalised") << QVariantMap { { u"defaultTone"_s, u"Roast"_s } } << ProviderKind::localModel << ollama
                                      << Tone::normal << standard;
    QTest::newRow("tone roast") << QVariantMap { { u"defaultTone"_s, u"roast"_s } } << ProviderKind::localModel << ollama << Tone::roast
                                << standard;
    QTest::newRow("tone shorter") << QVariantMap { { u"defaultTone"_s, u"shorter"_s } } << ProviderKind::localModel << ollama
                                  << Tone::shorter << standard;
    // An empty address is a stored value and is kept, not replaced by the default.
    QTest::newRow("empty address kept") << QVariantMap { { u"endpointURL"_s, QString() } } << ProviderKind::localModel << QString()
                                        << Tone::normal << standard;
    // An address stored as data and not as text is not accepted, so the default applies.
    QTest::newRow("address stored as bytes") << QVariantMap { { u"endpointURL"_s, QByteArray("http://x") } } << ProviderKind::localModel
                                             << ollama << Tone::normal << standard;
    QTest::newRow("shortcut") << QVariantMap { { u"translateShortcut"_s, QByteArray(R"({"keyCode":49,"modifiers":4608})") } }
                              << ProviderKind::localModel << ollama << Tone::normal
                              << std::optional(Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_Space);
    // Empty data means the shortcut was cleared: the store reports no shortcut at all, not the
    // default.
    QTest::newRow("shortcut cleared") << QVariantMap { { u"translateShortcut"_s, QByteArray() } } << ProviderKind::localModel << ollama
                                      << Tone::normal << none;
    QTest::newRow("legacy entry") << QVariantMap { { u"shortcuts"_s, legacyMap } } << ProviderKind::localModel << ollama << Tone::normal
                                  << std::optional(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_A);
    // A readable legacy map without the "translateSelection" entry gives no shortcut at all.
    QTest::newRow("legacy without the entry") << QVariantMap { { u"shortcuts"_s,
        QByteArray(R"({"other":{"keyCode":1,"modifiers":256}})") } }
                                              << ProviderKind::localModel << ollama << Tone::normal << none;
    // One broken sibling entry makes the store ignore the whole legacy map, so the default applies
    // even though "translateSelection" itself is readable.
    QTest::newRow("legacy with a broken entry")
        << QVariantMap { { u"shortcuts"_s, QByteArray(R"({"translateSelection":{"keyCode":0,"modifiers":4352},"bad":{"keyCode":1}})") } }
        << ProviderKind::localModel << ollama << Tone::normal << standard;
    // A legacy value that is not JSON also falls back to the default.
    QTest::newRow("legacy not json") << QVariantMap { { u"shortcuts"_s, QByteArray("[1,") } } << ProviderKind::localModel << ollama
                                     << Tone::normal << standard;
    // A translateShortcut entry, even an empty one, means the legacy map is never consulted.
    QTest::newRow("legacy ignored once migrated") << QVariantMap { { u"translateShortcut"_s, QByteArray() }, { u"shortcuts"_s, legacyMap } }
                                                  << ProviderKind::localModel << ollama << Tone::normal << none;
}

void TestSettingsStore::storedValues()
{
    QFETCH(QVariantMap, planted);
    QFETCH(ProviderKind, provider);
    QFETCH(QString, endpointURL);
    QFETCH(Tone, tone);
    QFETCH(std::optional<QKeyCombination>, shortcut);
    plant(planted);

    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);

    QCOMPARE(store.provider(), provider);
    QCOMPARE(store.endpointURL(), endpointURL);
    QCOMPARE(store.defaultTone(), tone);
    QCOMPARE(store.shortcut(), shortcut);
    // The resolved shortcut is written back as data; an absent one as empty
    // data, which must read back as present.
    const QVariant written = stored(u"translateShortcut"_s);
    QCOMPARE(written.typeId(), QMetaType::QByteArray);
    // The resolved shortcut is always written back as data, even when it came from the legacy map
    // or is the default. An absent shortcut is written as empty data, the form the "shortcut
    // cleared" row reads back as none.
    QCOMPARE(written.toByteArray(), shortcut ? StoredShortcut::from(*shortcut)->encoded() : QByteArray());
    // The legacy map is left in the file exactly as planted; absent in a row means absent in the
    // file too.
    QCOMPARE(stored(u"shortcuts"_s), planted.value(u"shortcuts"_s));
}

// Each row names a property, the file key it is written under, the value to assign, the value
// expected in the file, and whether the processing summary changes. Only provider and endpointURL
// feed the summary.
void TestSettingsStore::assignment_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<bool>("changesSummary");

    QTest::newRow("provider") << QByteArray("provider") << u"provider"_s << QVariant::fromValue(ProviderKind::openAICompatible)
                              << QVariant(u"openAICompatible"_s) << true;
    QTest::newRow("endpointURL") << QByteArray("endpointURL") << u"endpointURL"_s << QVariant(u"https://openrouter.ai/api/v1"_s)
                                 << QVariant(u"https://openrouter.ai/api/v1"_s) << true;
    // The address is not validated: any text is stored verbatim.
    QTest::newRow("endpointURL unvalidated") << QByteArray("endpointURL") << u"endpointURL"_s << QVariant(u" :: not, a url"_s)
                                             << QVariant(u" :: not, a url"_s) << true;
    QTest::newRow("endpointModel") << QByteArray("endpointModel") << u"endpointModel"_s << QVariant(u"gpt-4o-mini"_s)
                                   << QVariant(u"gpt-4o-mini"_s) << false;
    QTest::newRow("defaultTone") << QByteArray("defaultTone") << u"defaultTone"_s << QVariant::fromValue(Tone::roast)
                                 << QVariant(u"roast"_s) << false;
    // The shortcut is written under translateShortcut, not under its property name, and as encoded
    // data.
    QTest::newRow("shortcut") << QByteArray("shortcut") << u"translateShortcut"_s
                              << QVariant::fromValue(std::optional(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_A))
                              << QVariant(QByteArray(R"({"keyCode":0,"modifiers":4352})")) << false;
    QTest::newRow("shortcut cleared") << QByteArray("shortcut") << u"translateShortcut"_s
                                      << QVariant::fromValue(std::optional<QKeyCombination>()) << QVariant(QByteArray()) << false;
}

void TestSettingsStore::assignment()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, written);
    QFETCH(bool, changesSummary);

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    // The property is found by name so that its own notify signal can be spied on generically,
    // whatever the row.
    const QMetaProperty meta = store.metaObject()->property(store.metaObject()->indexOfProperty(property.constData()));
    QSignalSpy changed(&store, meta.notifySignal());
    QSignalSpy summaryChanged(&store, &SettingsStore::processingSummaryChanged);

    QVERIFY(store.setProperty(property.constData(), value));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(summaryChanged.count(), changesSummary ? 1 : 0);
    QCOMPARE(stored(key), written);

    // The same value again notifies nobody but is still written through.
    plant({ { key, u"planted elsewhere"_s } });
    QVERIFY(store.setProperty(property.constData(), store.property(property.constData())));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(summaryChanged.count(), changesSummary ? 1 : 0);
    QCOMPARE(stored(key), written);
}

// Every non-empty set deletes the old item and then stores the new one, even when the value is
// unchanged. An empty value only deletes. The key never reaches the settings file.
void TestSettingsStore::apiKeyGoesToTheSecretStore()
{
    const QString service = Keyring::service();
    m_secrets->items.append({ service, u"apiKey"_s, QByteArray("sk-old") });
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.apiKey(), u"sk-old"_s);
    QSignalSpy changed(&store, &SettingsStore::apiKeyChanged);

    m_secrets->calls.clear();
    store.setApiKey(u"sk-new"_s);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_secrets->calls, (QStringList { u"clear apiKey"_s, u"store apiKey"_s }));
    QCOMPARE(m_secrets->secrets(service, u"apiKey"_s), QList<QByteArray> { "sk-new" });

    m_secrets->calls.clear();
    store.setApiKey(u"sk-new"_s);
    QCOMPARE(changed.count(), 1);
    // Setting the same key again emits no signal, but still makes both calls to the secret store.
    QCOMPARE(m_secrets->calls, (QStringList { u"clear apiKey"_s, u"store apiKey"_s }));
    QCOMPARE(m_secrets->secrets(service, u"apiKey"_s), QList<QByteArray> { "sk-new" });

    m_secrets->calls.clear();
    store.setApiKey(QString());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_secrets->calls, QStringList { u"clear apiKey"_s });
    QVERIFY(m_secrets->items.isEmpty());

    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // No value starting with "sk-" may appear in the settings file, whatever was set.
    QVERIFY(!file.readAll().contains("sk-"));
}

// A store that refuses the key is logged when asked for, without the key;
// so is one that is not there at all.
void TestSettingsStore::refusedKeyIsLoggedWithoutTheKey()
{
    const QString key = u"sk-live-4711"_s;
    LogCapture log;
    // The first store reaches the secret store but is refused. The second has no secret store at
    // all (nullptr), and it must log its own message.
    m_secrets->reachable = false;
    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        store.setApiKey(key);
        // The write is asynchronous, and the log message comes only when it finishes, so the test
        // waits on apiKeySaved before reading the log.
        QCoro::waitFor(store.apiKeySaved());
        // A refused key is still kept in memory for the run.
        QCOMPARE(store.apiKey(), key);
    }
    {
        SettingsStore store(m_path, nullptr, &m_autostart);
        store.setApiKey(key);
        QCoro::waitFor(store.apiKeySaved());
    }
    const QStringList said = log.messages(u"tralvento.secretstore"_s);
    QCOMPARE(said.filter(u"did not keep the secret for \"apiKey\""_s).size(), 1);
    QCOMPARE(said.filter(u"No secret store: nothing kept for \"apiKey\""_s).size(), 1);
    // Every captured message is checked, from any category, so the key cannot leak through other
    // logging either.
    for (const QString &message : log.messages()) {
        QVERIFY2(!message.contains(key), qPrintable(message));
    }
}

// holdAnswers keeps the lookup pending, so the store must be usable before the key arrives, and
// must fill the key in when the answer comes.
void TestSettingsStore::apiKeyFillsInWhenTheStoreAnswers()
{
    m_secrets->items.append({ Keyring::service(), u"apiKey"_s, QByteArray("sk-stored") });
    plant({ { u"provider"_s, u"openAICompatible"_s } });
    m_secrets->holdAnswers = true;

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QSignalSpy changed(&store, &SettingsStore::apiKeyChanged);
    bool loaded = false;
    QCoro::connect(store.apiKeyLoaded(), &store, [&] { loaded = true; });

    // Usable at once, the key still on its way.
    QCOMPARE(store.provider(), ProviderKind::openAICompatible);
    QCOMPARE(store.apiKey(), QString());
    QVERIFY(!store.isApiKeyLoaded());
    // One turn of the event loop, to show that apiKeyLoaded does not complete on its own while the
    // answer is held.
    QCoreApplication::processEvents();
    QVERIFY(!loaded);

    m_secrets->releaseAnswers();
    // The key is set as soon as the answers are released. The awaiting continuation may run later,
    // hence TRY_VERIFY for loaded.
    QCOMPARE(store.apiKey(), u"sk-stored"_s);
    QCOMPARE(changed.count(), 1);
    QVERIFY(store.isApiKeyLoaded());
    TRY_VERIFY(loaded);
    // Only the one lookup made at start: filling the key in stores nothing.
    QCOMPARE(m_secrets->calls, QStringList { u"lookup apiKey"_s });
}

void TestSettingsStore::apiKeyAskedForOnRequest_data()
{
    QTest::addColumn<bool>("holdAnswers");
    QTest::newRow("store answers at once") << false;
    QTest::newRow("store answers later") << true;
}

// In onRequest mode, constructing the store asks nothing of the secret store. The first awaiter of
// apiKeyLoaded starts the lookup, and later awaiters share it instead of starting another.
void TestSettingsStore::apiKeyAskedForOnRequest()
{
    QFETCH(bool, holdAnswers);
    m_secrets->items.append({ Keyring::service(), u"apiKey"_s, QByteArray("sk-stored") });
    m_secrets->holdAnswers = holdAnswers;

    SettingsStore store(m_path, SettingsStore::ApiKeyLoading::onRequest, m_secrets.get(), &m_autostart);
    QCoreApplication::processEvents();
    QVERIFY(m_secrets->calls.isEmpty());
    QVERIFY(!store.isApiKeyLoaded());

    bool loaded = false;
    QCoro::connect(store.apiKeyLoaded(), &store, [&] { loaded = true; });
    QCoro::connect(store.apiKeyLoaded(), &store, [] {});
    // Two connections to apiKeyLoaded, but only one lookup, made at the first.
    QCOMPARE(m_secrets->calls, QStringList { u"lookup apiKey"_s });
    m_secrets->releaseAnswers();
    TRY_VERIFY(loaded);
    QCOMPARE(store.apiKey(), u"sk-stored"_s);
    QCOMPARE(m_secrets->calls, QStringList { u"lookup apiKey"_s });
}

void TestSettingsStore::keySetBeforeTheStoreAnswersWins_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a new key") << u"sk-typed"_s;
    QTest::newRow("the key cleared") << QString();
}

// A key set while the lookup is pending is final at once. The stored key that arrives later is
// dropped and does not overwrite it.
void TestSettingsStore::keySetBeforeTheStoreAnswersWins()
{
    QFETCH(QString, typed);
    m_secrets->items.append({ Keyring::service(), u"apiKey"_s, QByteArray("sk-stored") });
    m_secrets->holdAnswers = true;

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QSignalSpy changed(&store, &SettingsStore::apiKeyChanged);
    store.setApiKey(typed);
    // Final at once: nothing the store says now can be newer.
    QVERIFY(store.isApiKeyLoaded());

    m_secrets->releaseAnswers();
    QCOMPARE(store.apiKey(), typed);
    // Clearing a key that was still empty is no change, so no signal is emitted; a typed key emits
    // exactly once.
    QCOMPARE(changed.count(), typed.isEmpty() ? 0 : 1);
    QCOMPARE(
        m_secrets->secrets(Keyring::service(), u"apiKey"_s), typed.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { typed.toUtf8() });
}

// With answers held, the lookup and the first write are issued at once, and the secret store
// applies their effects while the answers wait. The second and third keys wait behind the first
// write and collapse into one write of the newest key.
void TestSettingsStore::keyWritesAreQueuedInOrder()
{
    m_secrets->holdAnswers = true;
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    store.setApiKey(u"sk-one"_s);
    store.setApiKey(u"sk-two"_s);
    store.setApiKey(u"sk-three"_s);
    bool saved = false;
    QCoro::connect(store.apiKeySaved(), &store, [&] { saved = true; });

    // One write at a time, each a deletion with its addition right behind
    // it; the keys typed meanwhile collapse into the newest.
    const QStringList oneWrite { u"lookup apiKey"_s, u"clear apiKey"_s, u"store apiKey"_s };
    QCOMPARE(m_secrets->calls, oneWrite);
    QCOMPARE(m_secrets->secrets(Keyring::service(), u"apiKey"_s), QList<QByteArray> { "sk-one" });
    QCoreApplication::processEvents();
    QVERIFY(!saved);
    // The first release lets the first write finish. The store then starts the one write for
    // sk-three, whose answer is held again, so saved stays false until the second release.
    m_secrets->releaseAnswers();
    const QStringList twoWrites = oneWrite + QStringList { u"clear apiKey"_s, u"store apiKey"_s };
    TRY_COMPARE(m_secrets->calls, twoWrites);
    QCOMPARE(m_secrets->secrets(Keyring::service(), u"apiKey"_s), QList<QByteArray> { "sk-three" });
    QVERIFY(!saved);
    m_secrets->releaseAnswers();
    TRY_VERIFY(saved);
    QCOMPARE(store.apiKey(), u"sk-three"_s);
}

// The store is destroyed while its lookup and writes are still unanswered.
void TestSettingsStore::storeGoneBeforeTheAnswer()
{
    m_secrets->items.append({ Keyring::service(), u"apiKey"_s, QByteArray("sk-stored") });
    m_secrets->holdAnswers = true;
    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        store.setApiKey(u"sk-new"_s);
        store.setApiKey(u"sk-newer"_s);
    }
    // The newest key still goes to the store; the answers find nobody to tell.
    m_secrets->releaseAnswers();
    // After the release, nothing is left waiting in m_secrets: the pending writes ran to the end
    // without the store.
    QCOMPARE(m_secrets->heldAnswers(), 0);
    QCOMPARE(m_secrets->secrets(Keyring::service(), u"apiKey"_s), QList<QByteArray> { "sk-newer" });
}

void TestSettingsStore::valuesSurviveRestart()
{
    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        store.setProvider(ProviderKind::openAICompatible);
        store.setEndpointURL(u"http://studio.local:1234/v1"_s);
        store.setEndpointModel(u"local-model"_s);
        // A key with characters outside ASCII, to show it comes back as the same text after a
        // restart.
        store.setApiKey(u"sk-ü-🔑"_s);
        store.setDefaultTone(Tone::shorter);
        store.setShortcut(Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::Key_Space);
    }
    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.provider(), ProviderKind::openAICompatible);
    QCOMPARE(store.endpointURL(), u"http://studio.local:1234/v1"_s);
    QCOMPARE(store.endpointModel(), u"local-model"_s);
    QCOMPARE(store.apiKey(), u"sk-ü-🔑"_s);
    QCOMPARE(store.defaultTone(), Tone::shorter);
    QCOMPARE(store.shortcut(), Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::Key_Space);
}

// Assigning what the file holds, or starting again, leaves the file as it
// was: a rewrite would be a new file put in place, with a new time.
void TestSettingsStore::unchangedValuesAreNotRewritten()
{
    // Sets every kind of value, including free keys through setValue, so each kind is shown to
    // skip a write when the file already holds its value.
    const auto assignAll = [](SettingsStore &store, const QString &model) {
        store.setProvider(ProviderKind::openAICompatible);
        store.setEndpointURL(u"http://studio.local:1234/v1"_s);
        store.setEndpointModel(model);
        store.setDefaultTone(Tone::shorter);
        store.setShortcut(Qt::ShiftModifier | Qt::AltModifier | Qt::Key_Space);
        store.setValue(u"hasLaunchedBefore"_s, true);
        store.setValue(u"windowWidth"_s, 420);
    };
    {
        // The constructor with only a path.
        SettingsStore store(m_path);
        assignAll(store, u"local-model"_s);
    }
    const QByteArray written = fileBytes();
    const timespec longAgo[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), longAgo, 0), 0);
    const QDateTime writtenAt = QFileInfo(m_path).lastModified();

    {
        SettingsStore store(m_path);
        assignAll(store, u"local-model"_s);
        QCOMPARE(QFileInfo(m_path).lastModified(), writtenAt);
        QCOMPARE(fileBytes(), written);

        assignAll(store, u"other-model"_s);
        // A single changed value does rewrite the file.
        QVERIFY(QFileInfo(m_path).lastModified() != writtenAt);
        QCOMPARE(stored(u"endpointModel"_s), QVariant(u"other-model"_s));
    }
}

// The shortcut came from the legacy map and is then cleared. The stored empty entry must stop the
// store from going back to the map on later starts.
void TestSettingsStore::clearedShortcutStaysCleared()
{
    plant({ { u"shortcuts"_s, legacyMap } });
    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        QCOMPARE(store.shortcut(), Qt::ControlModifier | Qt::MetaModifier | Qt::Key_A);
        store.setShortcut(std::nullopt);
    }
    // Two restarts, to show the first one wrote nothing that brings the legacy shortcut back on
    // the second.
    for (int restart = 0; restart < 2; ++restart) {
        const SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        QCOMPARE(store.shortcut(), std::optional<QKeyCombination>());
    }
}

// Settings files as earlier versions wrote them read as the same shortcut,
// and the value written back at start is the one that was there.
void TestSettingsStore::previousVersionsFileReadsTheSame_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<QKeyCombination>>("shortcut");

    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("the default") << QByteArray(R"ini("@ByteArray({\"keyCode\":17,\"modifiers\":2304})")ini") << std::optional(ctrlAltT);
    QTest::newRow("recorded Ctrl+Shift+K") << QByteArray(R"ini("@ByteArray({\"keyCode\":40,\"modifiers\":768})")ini")
                                           << std::optional(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K);
    QTest::newRow("Shift+Super+Space") << QByteArray(R"ini("@ByteArray({\"keyCode\":49,\"modifiers\":4608})")ini")
                                       << std::optional(Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_Space);
    QTest::newRow("all four on F12") << QByteArray(R"ini("@ByteArray({\"keyCode\":111,\"modifiers\":6912})")ini")
                                     << std::optional(
                                            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_F12);
    QTest::newRow("keypad 1") << QByteArray(R"ini("@ByteArray({\"keyCode\":83,\"modifiers\":2304})")ini")
                              << std::optional(ctrlAlt | Qt::KeypadModifier | Qt::Key_1);
    QTest::newRow("the ISO key") << QByteArray(R"ini("@ByteArray({\"keyCode\":10,\"modifiers\":2304})")ini")
                                 << std::optional(ctrlAlt | Qt::Key_Less);
    // An extra modifier bit reads as the default shortcut, yet the file keeps its bytes unchanged,
    // so the bit is carried and not lost.
    QTest::newRow("unknown modifier bits carried")
        << QByteArray(R"ini("@ByteArray({\"keyCode\":17,\"modifiers\":2305})")ini") << std::optional(ctrlAltT);
    // A bare empty @ByteArray() is a cleared shortcut.
    QTest::newRow("cleared") << QByteArray("@ByteArray()") << std::optional<QKeyCombination>();
}

void TestSettingsStore::previousVersionsFileReadsTheSame()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QKeyCombination>, shortcut);
    QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
    const QByteArray written = "[General]\ntranslateShortcut=" + value + '\n';
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written);
    }

    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.shortcut(), shortcut);
    QVERIFY(!store.storedShortcutUnreadable());
    // At start the store writes the shortcut back only when it differs, so these files are left
    // byte for byte as they were.
    QCOMPARE(fileBytes(), written);
}

// Each row stores a translateShortcut the store cannot read. The default is used for the run, and
// the stored value must survive untouched until a shortcut is recorded.
void TestSettingsStore::unreadableShortcutIsKept_data()
{
    QTest::addColumn<QVariantMap>("planted");

    const auto shortcut = [](const QVariant &value) { return QVariantMap { { u"translateShortcut"_s, value } }; };
    QTest::newRow("not json") << shortcut(QByteArray("garbage"));
    QTest::newRow("without modifiers") << shortcut(QByteArray(R"({"keyCode":17})"));
    // A modifiers value too large for 32 bits is refused, not cut down to fit.
    QTest::newRow("modifiers 2^40") << shortcut(QByteArray(R"({"keyCode":17,"modifiers":1099511627776})"));
    QTest::newRow("key code -1") << shortcut(QByteArray(R"({"keyCode":-1,"modifiers":2304})"));
    QTest::newRow("json array") << shortcut(QByteArray("[17,2304]"));
    QTest::newRow("numbers as strings") << shortcut(QByteArray(R"({"keyCode":"17","modifiers":"2304"})"));
    // Text, a list or an empty string are refused: only data is read as a shortcut.
    QTest::newRow("text, not data") << shortcut(u"Ctrl+Alt+T"_s);
    QTest::newRow("empty text") << shortcut(QString(u""_s));
    QTest::newRow("a list") << shortcut(QStringList { u"17"_s, u"2304"_s });
    // Numbers that name no key: one the table has never had, a modifier key
    // (never the key of a shortcut), the largest.
    QTest::newRow("key code of no key") << shortcut(QByteArray(R"({"keyCode":52,"modifiers":2304})"));
    QTest::newRow("key code of a modifier key") << shortcut(QByteArray(R"({"keyCode":55,"modifiers":2304})"));
    QTest::newRow("key code 2^32-1") << shortcut(QByteArray(R"({"keyCode":4294967295,"modifiers":2304})"));
    // Only an absent shortcut sends the store to the older map.
    QTest::newRow("older map beside it") << QVariantMap { { u"translateShortcut"_s, QByteArray("{") }, { u"shortcuts"_s, legacyMap } };
}

void TestSettingsStore::unreadableShortcutIsKept()
{
    QFETCH(QVariantMap, planted);
    // A readable neighbour, to show the rest of the file still loads around the unreadable entry.
    planted.insert(u"endpointModel"_s, u"mistral"_s);
    plant(planted);
    const QByteArray before = fileBytes();
    const QVariant kept = planted.value(u"translateShortcut"_s);
    const std::optional<QKeyCombination> standard = ctrlAltT;

    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        QCOMPARE(store.shortcut(), standard);
        QVERIFY(store.storedShortcutUnreadable());
        QCOMPARE(store.endpointModel(), u"mistral"_s);
        // Starting the store rewrites nothing, so the unreadable entry is still there.
        QCOMPARE(fileBytes(), before);

        // Other writes keep it too.
        store.setDefaultTone(Tone::roast);
        // Writing another key keeps the unreadable value as it was.
        QCOMPARE(stored(u"translateShortcut"_s), kept);
    }
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.shortcut(), standard);
    QVERIFY(store.storedShortcutUnreadable());
    QCOMPARE(stored(u"translateShortcut"_s), kept);

    // Recording the very shortcut in effect replaces the stored one, and
    // the view hears of it.
    QSignalSpy changed(&store, &SettingsStore::shortcutChanged);
    // The shortcut in effect is the default, but the file holds something else. Recording the
    // default therefore still emits shortcutChanged once and replaces the entry with its encoded
    // form.
    store.setShortcut(standard);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!store.storedShortcutUnreadable());
    QCOMPARE(stored(u"translateShortcut"_s), QVariant(defaultShortcutJson));
    const SettingsStore restarted(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(restarted.shortcut(), standard);
    QVERIFY(!restarted.storedShortcutUnreadable());
}

namespace {

// What a folder holds, every entry with its kind, size and link target.
QStringList listing(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        struct stat info = {};
        ::lstat(QFile::encodeName(it.filePath()).constData(), &info);
        entries.append(
            u"%1 %2 %3 %4"_s.arg(it.filePath()).arg(info.st_mode, 0, 8).arg(qint64(info.st_size)).arg(it.fileInfo().symLinkTarget()));
    }
    entries.sort();
    return entries;
}

// Counts the readers of a named pipe that wait for a writer: it opens the
// pipe for writing, which succeeds only while something has it open for
// reading, and so lets that reader go on.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &path) : m_path(QFile::encodeName(path))
    {
        struct stat info = {};
        // Only a named pipe gets a watcher thread. For any other kind, stop just returns the count
        // of 0.
        if (::lstat(m_path.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            m_thread = std::thread([this] { watch(); });
        }
    }
    ~PipeWatch() { stop(); }
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    // The thread is joined before the count is read, so every reader it found is included.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_readers;
    }

private:
    void watch()
    {
        while (!m_stop) {
            // Opening a named pipe write-only and non-blocking fails when no reader has it open,
            // so this never blocks. When a reader is waiting in its own open, this open succeeds
            // and releases it, so a reader cannot hang the test and is still counted.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++m_readers;
                ::close(fd);
            }
            // Polls every millisecond, often enough to catch a reader that opens the pipe only
            // briefly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    QByteArray m_path;
    std::thread m_thread;
    // Both are atomic, because the test thread writes m_stop and reads m_readers while the watcher
    // thread uses them.
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_readers = 0;
};

// Puts at `path` a named pipe, a link to the zero device `zero`, a folder
// or a sparse file of `size` bytes.
bool place(const QString &kind, const QString &path, qint64 size, const QString &zero)
{
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"pipe") {
        // A named pipe readable only by its owner.
        return ::mkfifo(native.constData(), 0600) == 0;
    }
    if (kind == u"zero") {
        return !zero.isEmpty() && QFile::link(zero, path);
    }
    if (kind == u"folder") {
        // Creates a folder with a subfolder inside it, so the folder at `path` is not empty.
        return QDir().mkpath(path + u"/inside"_s);
    }
    QFile file(path);
    // resize gives the file its length without writing data, so a file over the size limit costs
    // no real disk space.
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

}

// The settings path is a link to a regular file elsewhere: reads and writes go through it, and the
// link must stay a link to the same target.
void TestSettingsStore::linkToARegularFileIsUsed()
{
    const QString target = m_dir->filePath(u"dotfiles/tralvento.conf"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
    QVERIFY(QFile::link(target, m_path));
    QSettings(target, QSettings::IniFormat).setValue(u"defaultTone"_s, u"roast"_s);

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.defaultTone(), Tone::roast);
    store.setProvider(ProviderKind::openAICompatible);

    QCOMPARE(QFileInfo(m_path).symLinkTarget(), target);
    QCOMPARE(QSettings(target, QSettings::IniFormat).value(u"provider"_s), QVariant(u"openAICompatible"_s));
}

void TestSettingsStore::unusableFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");

    QTest::newRow("link to a zero device") << u"zero"_s << qint64(0) << u"it is a character device"_s;
    QTest::newRow("named pipe") << u"pipe"_s << qint64(0) << u"it is a named pipe"_s;
    QTest::newRow("folder") << u"folder"_s << qint64(0) << u"it is a folder"_s;
    // One byte over the limit. The expected reason quotes both the size and the limit.
    QTest::newRow("over a mebibyte") << u"file"_s << qint64(1024 * 1024 + 1)
                                     << u"it holds 1048577 bytes, more than the 1048576 a settings file may hold"_s;
}

void TestSettingsStore::unusableFileIsLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
    // zeroDevice makes a device node of its own when it can, or else gives /dev/zero only when
    // /dev is not writable. An empty result leaves this row nothing to test with.
    const QString zero = kind == u"zero" ? zeroDevice(m_dir->path()) : QString();
    if (kind == u"zero" && zero.isEmpty()) {
        QSKIP("No zero device here that a faulty write could not replace");
    }
    QVERIFY(place(kind, m_path, size, zero));
    // A snapshot of the whole folder, taken before the store runs, so any file it creates or
    // replaces shows up in the comparison at the end.
    const QStringList before = listing(m_dir->path());
    // Started before the store opens, so any open of the pipe for reading is counted.
    PipeWatch pipe(m_path);
    // The warning is expected once. With failOnWarning active, a second warning, or different
    // text, fails the test.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(
            u"Not using the settings file %1: %2. The default settings apply, and changes are kept in memory until Tralvento quits."_s.arg(
                m_path, reason)));

    {
        SettingsStore store(m_path, m_secrets.get(), &m_autostart);
        QCOMPARE(store.provider(), ProviderKind::localModel);
        QCOMPARE(store.endpointModel(), u"llama3.2"_s);
        QCOMPARE(store.defaultTone(), Tone::normal);
        QCOMPARE(store.shortcut(), ctrlAltT);
        // No stored shortcut was read, so none is reported as unreadable.
        QVERIFY(!store.storedShortcutUnreadable());

        // Changes hold for the run.
        store.setProvider(ProviderKind::openAICompatible);
        store.setShortcut(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K);
        store.setValue(u"hasLaunchedBefore"_s, true);
        QCOMPARE(store.provider(), ProviderKind::openAICompatible);
        QCOMPARE(store.shortcut(), Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K);
        QCOMPARE(store.value(u"hasLaunchedBefore"_s), QVariant(true));
    }

    // No reader ever opened the pipe, so the store neither read it nor waited on it.
    QCOMPARE(pipe.stop(), 0);
    // The folder is exactly as before: the store made no file of its own and replaced nothing.
    QCOMPARE(listing(m_dir->path()), before);
}

void TestSettingsStore::fileReplacedWhileRunning_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("link to a zero device") << u"zero"_s << u"it is a character device"_s;
    QTest::newRow("named pipe") << u"pipe"_s << u"it is a named pipe"_s;
}

// The store opens a regular file; the file is then swapped for a pipe or a zero-device link while
// the store runs. The next write must notice, warn once and stop writing, and the values loaded at
// start must be kept.
void TestSettingsStore::fileReplacedWhileRunning()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    plant({ { u"endpointModel"_s, u"mistral"_s }, { u"hasLaunchedBefore"_s, true } });
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    // Removed while the store is running, so the store must find the change at its next write and
    // not at start.
    QVERIFY(QFile::remove(m_path));
    const QString zero = kind == u"zero" ? zeroDevice(m_dir->path()) : QString();
    if (kind == u"zero" && zero.isEmpty()) {
        QSKIP("No zero device here that a faulty write could not replace");
    }
    QVERIFY(place(kind, m_path, 0, zero));
    const QStringList before = listing(m_dir->path());
    PipeWatch pipe(m_path);
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(u"Stopped writing the settings file %1: %2. Changes are kept in memory until Tralvento quits."_s.arg(m_path, reason)));

    // Two writes but one expected warning: once the store has stopped writing, later changes raise
    // no further warning.
    store.setDefaultTone(Tone::roast);
    store.setEndpointURL(u"http://studio.local:1234/v1"_s);

    QCOMPARE(store.defaultTone(), Tone::roast);
    QCOMPARE(store.endpointURL(), u"http://studio.local:1234/v1"_s);
    QCOMPARE(store.endpointModel(), u"mistral"_s);
    // A value read at start through setValue's counterpart is still there after writing stopped.
    QCOMPARE(store.value(u"hasLaunchedBefore"_s).toBool(), true);
    QCOMPARE(pipe.stop(), 0);
    QCOMPARE(listing(m_dir->path()), before);
}

void TestSettingsStore::streamedVariantsAreNeverDecoded()
{
    // A list that claims four billion entries in a few bytes: decoding it
    // would reserve a hundred gigabytes. It may go on over a second line,
    // sit in a list, or be spelt with escapes.
    QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The escape in "@Varian\xt" and the "\x40" or "\100" forms spell @Variant only after
    // unescaping, so the check must apply to the unescaped text. "@@Variant" is an escaped literal
    // @ and is meant to stay text.
    file.write("[General]\n"
               "provider=openAICompatible\n"
               "huge=@Variant(\\0\\0\\0\\t\\0\\xff\\xff\\xff\\xf0)\n"
               "listed=1, @Variant(\\0\\0\\0\\t\\0\\\n"
               "\\xff\\xff\\xff\\xf0)\n"
               "endpointModel=@@Variant(kept as text)\n"
               "escaped=@Varian\\xt(\\0\\0\\0\\t\\0\\xff\\xff\\xff\\xf0)\n"
               "numeric=\\x40Variant(\\0\\0\\0\\t\\0\\xff\\xff\\xff\\xf0), \\100Variant(\\0)\n"
               "defaultTone=shorter\n"
               "endpointURL=http://user@studio.local:1234/v1\n");
    file.close();
    // One warning per ignored key, naming the key and not its content.
    QTest::ignoreMessage(QtWarningMsg, "Ignoring an encoded value in the settings file: \"huge\"");
    QTest::ignoreMessage(QtWarningMsg, "Ignoring an encoded value in the settings file: \"listed\"");
    QTest::ignoreMessage(QtWarningMsg, "Ignoring an encoded value in the settings file: \"escaped\"");
    QTest::ignoreMessage(QtWarningMsg, "Ignoring an encoded value in the settings file: \"numeric\"");

    const SettingsStore store(m_path, m_secrets.get(), &m_autostart);

    QCOMPARE(store.provider(), ProviderKind::openAICompatible);
    // The doubled @ reads back as a single @, as plain text.
    QCOMPARE(store.endpointModel(), u"@Variant(kept as text)"_s);
    QCOMPARE(store.defaultTone(), Tone::shorter);
    // An @ inside an ordinary value is not taken for an encoded one.
    QCOMPARE(store.endpointURL(), u"http://user@studio.local:1234/v1"_s);
    const QSettings settings(m_path, QSettings::IniFormat);
    // After the store starts, the file holds only the readable keys and the shortcut written at
    // start; the ignored keys are gone from it.
    QCOMPARE(settings.allKeys(),
        (QStringList { u"defaultTone"_s, u"endpointModel"_s, u"endpointURL"_s, u"provider"_s, u"translateShortcut"_s }));
}

// Each row gives the state before, the value to set, an optional refusal from the autostart
// service, the state expected after, and the one call expected. A refusal leaves the state as it
// was.
void TestSettingsStore::launchAtLogin_data()
{
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QString>("call");

    QTest::newRow("enable") << false << true << QString() << true << u"register"_s;
    QTest::newRow("disable") << true << false << QString() << false << u"unregister"_s;
    // Enabling when already enabled still calls register.
    QTest::newRow("enable again") << true << true << QString() << true << u"register"_s;
    QTest::newRow("enable refused") << false << true << u"Permission denied"_s << false << u"register"_s;
    QTest::newRow("disable refused") << true << false << u"Permission denied"_s << true << u"unregister"_s;
}

void TestSettingsStore::launchAtLogin()
{
    QFETCH(bool, enabledBefore);
    QFETCH(bool, write);
    QFETCH(QString, refusal);
    QFETCH(bool, enabledAfter);
    QFETCH(QString, call);

    m_autostart.enabled = enabledBefore;
    if (!refusal.isEmpty()) {
        m_autostart.refusal = refusal;
        // A refusal must produce exactly this warning, with the refusal text after the prefix.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Launch at login failed: "_s + refusal));
    }
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(store.launchAtLogin(), enabledBefore);
    const int tokenBefore = store.launchAtLoginToken();
    QSignalSpy changed(&store, &SettingsStore::launchAtLoginChanged);

    store.setLaunchAtLogin(write);

    QCOMPARE(m_autostart.calls, QStringList { call });
    QCOMPARE(store.launchAtLogin(), enabledAfter);
    // Each call moves the token by exactly one and emits launchAtLoginChanged once, even when the
    // call is refused or the state does not change.
    QCOMPARE(store.launchAtLoginToken(), tokenBefore + 1);
    QCOMPARE(changed.count(), 1);
}

void TestSettingsStore::endpointIsLocal_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");

    QTest::newRow("localhost") << u"http://localhost:11434/v1"_s << true;
    QTest::newRow("localhost upper case") << u"http://LOCALHOST:1234"_s << true;
    QTest::newRow("ipv4 loopback, any port") << u"http://127.0.0.1:8080/v1"_s << true;
    QTest::newRow("ipv4 loopback, no port") << u"https://127.0.0.1"_s << true;
    QTest::newRow("ipv6 loopback") << u"http://[::1]:1234/v1"_s << true;
    QTest::newRow(".local") << u"http://studio.local:11434/v1"_s << true;
    QTest::newRow(".local mixed case") << u"http://Studio.LoCaL/v1"_s << true;
    QTest::newRow("private network") << u"http://192.168.1.20:11434/v1"_s << false;
    QTest::newRow("other loopback address") << u"http://127.0.0.2:11434"_s << false;
    QTest::newRow("cloud") << u"https://api.openai.com/v1"_s << false;
    QTest::newRow("localhost as a prefix") << u"http://localhost.example.com/v1"_s << false;
    QTest::newRow("bare local") << u"http://local/v1"_s << false;
    QTest::newRow("no host") << u"localhost:11434/v1"_s << false;
    QTest::newRow("does not parse") << u"http://my studio.local/v1"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSettingsStore::endpointIsLocal()
{
    QFETCH(QString, address);
    QFETCH(bool, local);

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    store.setEndpointURL(address);
    QCOMPARE(store.endpointIsLocal(), local);
}

// With the local model, the address is ignored. Otherwise a local host or a remote host is named
// in the text, and when no host can be found, the whole address stands in its place.
void TestSettingsStore::processingSummary_data()
{
    QTest::addColumn<ProviderKind>("provider");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("summary");

    QTest::newRow("on-device") << ProviderKind::localModel << u"https://api.openai.com/v1"_s
                               << u"Text is translated on this computer by a local model. It never leaves your computer."_s;
    QTest::newRow("local") << ProviderKind::openAICompatible << u"http://localhost:11434/v1"_s
                           << u"Text is sent to a model running locally at localhost. It stays on your machine."_s;
    QTest::newRow("ipv6 local") << ProviderKind::openAICompatible << u"http://[::1]:1234/v1"_s
                                << u"Text is sent to a model running locally at ::1. It stays on your machine."_s;
    QTest::newRow("cloud") << ProviderKind::openAICompatible << u"https://openrouter.ai/api/v1"_s
                           << u"Text is sent over the internet to openrouter.ai for translation. Their privacy policy applies."_s;
    // Without a scheme, no host is found, so the summary treats the address as remote and quotes
    // all of it.
    QTest::newRow("no host") << ProviderKind::openAICompatible << u"localhost:11434/v1"_s
                             << u"Text is sent over the internet to localhost:11434/v1 for translation. Their privacy policy applies."_s;
    QTest::newRow("does not parse") << ProviderKind::openAICompatible << u"my server"_s
                                    << u"Text is sent over the internet to my server for translation. Their privacy policy applies."_s;
}

void TestSettingsStore::processingSummary()
{
    QFETCH(ProviderKind, provider);
    QFETCH(QString, address);
    QFETCH(QString, summary);

    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    store.setProvider(provider);
    store.setEndpointURL(address);
    QCOMPARE(store.processingSummary(), summary);
}

// There are exactly four presets, and the first one's address is the default endpoint. Each
// preset's isLocal must agree with endpointIsLocal for its address, and exactly the presets that
// are not local need a key.
void TestSettingsStore::presetsAgreeWithLocality()
{
    SettingsStore store(m_path, m_secrets.get(), &m_autostart);
    QCOMPARE(EndpointPreset::all().size(), 4);
    QCOMPARE(store.endpointURL(), EndpointPreset::all().first().baseURL);
    for (const EndpointPreset &preset : EndpointPreset::all()) {
        store.setEndpointURL(preset.baseURL);
        QVERIFY2(store.endpointIsLocal() == preset.isLocal, qPrintable(preset.id));
        QVERIFY2(preset.needsKey != preset.isLocal, qPrintable(preset.id));
    }
}

void TestSettingsStore::defaultPathFollowsXdgConfigHome()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    // The result is XDG_CONFIG_HOME followed by Tralvento/Tralvento.conf. The variable is put back
    // before the comparison, so a failure cannot leave it changed for later tests.
    const QString path = SettingsStore::defaultSettingsPath();
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(path, m_dir->path() + u"/Tralvento/Tralvento.conf"_s);
}

// Runs with a QCoreApplication and no GUI. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
