/*
 * Checks which provider ProviderFactory::make builds from a saved settings file and per-run
 * overrides, and what address, model and key a server provider receives. A table of seven rows
 * drives the test. Each row writes a saved provider, address and model to a temporary INI file and
 * puts the key "sk-saved" into a fake secret store. It then waits for SettingsStore to load that
 * key and compares both usesSavedKey and the fields of the built provider. A null text in the
 * table means an override that was not given.
 */
#include "LocalModelProvider.h"
#include "FakeSecretStore.h"
#include "Keyring.h"
#include "OpenAICompatibleProvider.h"
#include "ProviderFactory.h"
#include "SettingsStore.h"

#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every row saves this address. Only rows whose endpoint override is absent or equal to it may
// expect the saved key.
const QString savedURL = u"https://api.example.com/v1"_s;
const QString otherURL = u"http://127.0.0.1:8080/v1"_s;

// A null text: the caller did not give it.
std::optional<QString> given(const QString &text)
{
    // Only a null QString, such as the table's default-constructed `none`, becomes nullopt. An
    // empty but non-null text would still count as given.
    return text.isNull() ? std::nullopt : std::optional(text);
}

}

// Which provider one run gets, and the one rule for the saved API key: it
// goes to the saved address only.
class TestProviderFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedKeyGoesOnlyToTheSavedAddress_data();
    void savedKeyGoesOnlyToTheSavedAddress();
};

void TestProviderFactory::savedKeyGoesOnlyToTheSavedAddress_data()
{
    QTest::addColumn<QString>("savedProvider");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("environmentKey");
    // A null expected URL makes the test check only for a LocalModelProvider and return before the
    // server fields are read.
    QTest::addColumn<QString>("expectedURL"); // null: the on-device model
    QTest::addColumn<QString>("expectedModel");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<bool>("usesSavedKey");

    const QString none;
    QTest::newRow("on-device model") << u"apple"_s << none << none << none << none << none << none << false;
    QTest::newRow("saved server") << u"openAICompatible"_s << none << none << none << savedURL << u"saved-model"_s << u"sk-saved"_s << true;
    // The saved provider is "apple", yet naming the saved address for the run yields a server, and
    // that server still receives "sk-saved".
    QTest::newRow("saved address named for the run")
        << u"apple"_s << savedURL << none << none << savedURL << u"saved-model"_s << u"sk-saved"_s << true;
    QTest::newRow("model named for the run") << u"openAICompatible"_s << none << u"other-model"_s << none << savedURL << u"other-model"_s
                                             << u"sk-saved"_s << true;
    // The expected key is an empty, non-null text, compared exactly against the server's apiKey: a
    // different address gets no saved key at all.
    QTest::newRow("another address") << u"openAICompatible"_s << otherURL << none << none << otherURL << u"saved-model"_s << u""_s << false;
    // An environment key wins even at the saved address, so usesSavedKey is false there while the
    // address and model stay the saved ones.
    QTest::newRow("key from the environment") << u"openAICompatible"_s << none << none << u"sk-env"_s << savedURL << u"saved-model"_s
                                              << u"sk-env"_s << false;
    QTest::newRow("another address, key from the environment")
        << u"apple"_s << otherURL << none << u"sk-env"_s << otherURL << u"saved-model"_s << u"sk-env"_s << false;
}

void TestProviderFactory::savedKeyGoesOnlyToTheSavedAddress()
{
    QFETCH(QString, savedProvider);
    QFETCH(QString, endpoint);
    QFETCH(QString, model);
    QFETCH(QString, environmentKey);
    QFETCH(QString, expectedURL);
    QFETCH(QString, expectedModel);
    QFETCH(QString, expectedKey);
    QFETCH(bool, usesSavedKey);

    FakeSecretStore secrets;
    // This is the only place "sk-saved" exists. Any row that expects it proves the factory read it
    // through the settings store.
    secrets.items.append({ Keyring::service(), u"apiKey"_s, QByteArray("sk-saved") });
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tralvento.conf"_s);
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(u"provider"_s, savedProvider);
        file.setValue(u"endpointURL"_s, savedURL);
        file.setValue(u"endpointModel"_s, u"saved-model"_s);
    }
    SettingsStore settings(path, &secrets);
    // The key arrives asynchronously. Blocking on apiKeyLoaded makes sure both usesSavedKey and
    // make run after it is in place.
    QCoro::waitFor(settings.apiKeyLoaded());

    // The order is endpoint, model, environment key, matching the table's columns.
    const ProviderFactory::Overrides overrides { given(endpoint), given(model), given(environmentKey) };
    QCOMPARE(ProviderFactory::usesSavedKey(settings, overrides), usesSavedKey);
    const std::unique_ptr<TranslationProvider> provider = ProviderFactory::make(settings, nullptr, overrides);
    if (expectedURL.isNull()) {
        QVERIFY(dynamic_cast<LocalModelProvider *>(provider.get()));
        return;
    }
    // Every row with an expected URL must produce an OpenAICompatibleProvider; a null result fails
    // the QVERIFY below.
    const auto *server = dynamic_cast<OpenAICompatibleProvider *>(provider.get());
    QVERIFY(server);
    QCOMPARE(server->baseURL, expectedURL);
    QCOMPARE(server->model, expectedModel);
    QCOMPARE(server->apiKey, expectedKey);
}

QTEST_GUILESS_MAIN(TestProviderFactory)
#include "tst_providerfactory.moc"
