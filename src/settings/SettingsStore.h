#pragma once

#include "ProviderKind.h"
#include "StoredShortcut.h"
#include "Tone.h"

#include <QCoroTask>
#include <QKeyCombination>
#include <QObject>
#include <QSettings>
#include <QVariantMap>

#include <memory>
#include <optional>

class AutostartService;
class SecretStore;

// The user's preferences. Every assignment is written through at once (the
// secret store for the API key, the autostart entry for launch at login),
// even when the value is unchanged; the settings file is rewritten only when
// it does not hold the value already. Observers are told only of real
// changes. A settings file that is not a regular file of sane
// size is never read nor written: the defaults apply and changes live in
// memory for the rest of the run. Main thread only.
class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Providers::ProviderKind provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QString endpointURL READ endpointURL WRITE setEndpointURL NOTIFY endpointURLChanged)
    Q_PROPERTY(QString endpointModel READ endpointModel WRITE setEndpointModel NOTIFY endpointModelChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(Vocabulary::Tone defaultTone READ defaultTone WRITE setDefaultTone NOTIFY defaultToneChanged)
    Q_PROPERTY(std::optional<QKeyCombination> shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool storedShortcutUnreadable READ storedShortcutUnreadable NOTIFY shortcutChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool endpointIsLocal READ endpointIsLocal NOTIFY endpointURLChanged)
    Q_PROPERTY(QString processingSummary READ processingSummary NOTIFY processingSummaryChanged)

public:
    // When the API key is asked of the secret store: at once, or on the
    // first apiKeyLoaded() (a run that may not need it spares the lookup).
    enum class ApiKeyLoading {
        atStart,
        onRequest,
    };

    // Reads everything from the settings file at `settingsPath`, then writes
    // the resolved shortcut back unless the stored one could not be read.
    // The API key is asked of `secrets` and fills in when the store answers;
    // it reads as empty until then. Launch at login goes to `autostart`.
    // Either may be null (no such service); neither is owned.
    explicit SettingsStore(const QString &settingsPath = defaultSettingsPath(), SecretStore *secrets = nullptr,
        AutostartService *autostart = nullptr, QObject *parent = nullptr);
    SettingsStore(
        const QString &settingsPath, ApiKeyLoading loading, SecretStore *secrets, AutostartService *autostart, QObject *parent = nullptr);
    ~SettingsStore() override;

    // $XDG_CONFIG_HOME/Tralvento/Tralvento.conf
    static QString defaultSettingsPath();

    // The few values kept in the settings file outside this store; written
    // through like the others.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    ProviderKind provider() const { return m_provider; }
    void setProvider(ProviderKind provider);

    QString endpointURL() const { return m_endpointURL; }
    void setEndpointURL(const QString &endpointURL);

    QString endpointModel() const { return m_endpointModel; }
    void setEndpointModel(const QString &endpointModel);

    QString apiKey() const { return m_apiKey; }
    // Holds the key in memory at once; the secret store is written in the
    // background, one write at a time, and keys set while one is under way
    // collapse into the newest, written next. A key set before the stored
    // one has arrived wins over it.
    void setApiKey(const QString &apiKey);
    // Whether apiKey is final: the store has answered, or a key was set.
    bool isApiKeyLoaded() const { return m_apiKeyLoaded; }
    // Completes once apiKey is final; at once when it is. Starts the lookup
    // when it has not started yet.
    QCoro::Task<> apiKeyLoaded();
    // Starts the lookup unless it has started or the key is final; for a
    // caller that needs the key soon but need not wait here.
    void loadApiKey();
    // Completes once the newest key set so far is written.
    QCoro::Task<> apiKeySaved();

    Tone defaultTone() const { return m_defaultTone; }

    // The desktop's token that restores our grant to send keystrokes, so
    // the user is asked once. A grant rather than a secret, but kept out of
    // logs all the same. Empty when none is kept.
    QString keystrokeRestoreToken() const;
    void setKeystrokeRestoreToken(const QString &token);
    void setDefaultTone(Tone defaultTone);

    std::optional<QKeyCombination> shortcut() const { return m_shortcut; }
    // Writes the shortcut, replacing a stored one that could not be read. A
    // combination without a stored form (see StoredShortcut) is refused and
    // changes nothing.
    void setShortcut(const std::optional<QKeyCombination> &shortcut);
    // Whether the settings file holds a shortcut that does not decode, or
    // names a key there is none of. Its text is kept as it is and the default
    // shortcut is in effect until a new one is set.
    bool storedShortcutUnreadable() const { return m_storedShortcutUnreadable; }

    // Asks the autostart service each time; a registration refused earlier
    // therefore reads as it really is.
    bool launchAtLogin() const;
    // Registers or unregisters; a refusal is logged and otherwise ignored.
    // Observers are told in every case, so a refused change snaps back.
    void setLaunchAtLogin(bool enabled);
    // Increases on every write of launchAtLogin.
    int launchAtLoginToken() const { return m_launchAtLoginToken; }

    // Whether endpointURL points at this machine: localhost, 127.0.0.1, ::1
    // or a host in the .local domain.
    bool endpointIsLocal() const;
    // One sentence saying where the user's text goes.
    QString processingSummary() const;

Q_SIGNALS:
    void providerChanged();
    void endpointURLChanged();
    void endpointModelChanged();
    void apiKeyChanged();
    void defaultToneChanged();
    void shortcutChanged();
    void launchAtLoginChanged();
    void processingSummaryChanged();
    void apiKeyLoadFinished();
    void apiKeySaveFinished();

private:
    void openFile(const QString &settingsPath);
    void leaveFile(const QString &problem);
    void write(const QString &key, const QVariant &value);
    void writeShortcut();
    void finishApiKeyLoad(const std::optional<QString> &stored);
    void writeApiKey(const QString &apiKey);

    QString m_path;
    SecretStore *m_secrets;
    AutostartService *m_autostart;
    // Null when the file is not used; m_memory then holds the values.
    std::unique_ptr<QSettings> m_file;
    QVariantMap m_memory;
    ProviderKind m_provider = ProviderKind::localModel;
    QString m_endpointURL;
    QString m_endpointModel;
    QString m_apiKey;
    Tone m_defaultTone = Tone::normal;
    std::optional<QKeyCombination> m_shortcut;
    // What is written for it: as read, unknown modifier bits included, until
    // a new shortcut is set.
    std::optional<StoredShortcut> m_storedShortcut;
    bool m_storedShortcutUnreadable = false;
    int m_launchAtLoginToken = 0;
    bool m_apiKeyLoadStarted = false;
    bool m_apiKeyLoaded = false;
    bool m_apiKeyWriting = false;
    std::optional<QString> m_pendingApiKey;
};
