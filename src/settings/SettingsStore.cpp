#include "SettingsStore.h"

#include "AutostartService.h"
#include "EndpointPreset.h"
#include "Keyring.h"
#include "Logging.h"
#include "SettingsFile.h"
#include "Text.h"

#include <QCoroSignal>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString providerKey = u"provider"_s;
const QString endpointURLKey = u"endpointURL"_s;
const QString endpointModelKey = u"endpointModel"_s;
const QString defaultToneKey = u"defaultTone"_s;
const QString keystrokeRestoreTokenKey = u"keystrokeRestoreToken"_s;
const QString shortcutKey = u"translateShortcut"_s;
const QString legacyShortcutsKey = u"shortcuts"_s;
const QString apiKeyAccount = u"apiKey"_s;

constexpr QKeyCombination defaultShortcut(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);

// A value counts only when it has the stored type: text for text keys, bytes
// for data keys. Anything else, or no file at all, reads as absent.
std::optional<QString> storedText(const QSettings *settings, const QString &key)
{
    const QVariant value = settings ? settings->value(key) : QVariant();
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QByteArray> storedData(const QSettings *settings, const QString &key)
{
    const QVariant value = settings ? settings->value(key) : QVariant();
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

// The older map of named shortcuts; nullopt unless it is an object whose
// every value is a valid stored shortcut.
std::optional<QHash<QString, StoredShortcut>> decodedShortcutMap(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    QHash<QString, StoredShortcut> map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<StoredShortcut> stored = StoredShortcut::fromJson(it.value());
        if (!stored) {
            return std::nullopt;
        }
        map.insert(it.key(), *stored);
    }
    return map;
}

struct ResolvedShortcut
{
    std::optional<StoredShortcut> stored;
    bool unreadable = false;
};

// What the settings file holds, before it is turned into a combination.
ResolvedShortcut storedShortcut(const QSettings *settings)
{
    if (settings && settings->contains(shortcutKey)) {
        const std::optional<QByteArray> data = storedData(settings, shortcutKey);
        // Empty data is a shortcut the user cleared.
        if (data && data->isEmpty()) {
            return {};
        }
        if (const std::optional<StoredShortcut> stored = data ? StoredShortcut::decoded(*data) : std::nullopt) {
            return { stored };
        }
        return { std::nullopt, true };
    }
    if (const auto legacy = storedData(settings, legacyShortcutsKey)) {
        if (const auto map = decodedShortcutMap(*legacy)) {
            const auto entry = map->constFind(u"translateSelection"_s);
            if (entry == map->constEnd()) {
                return {};
            }
            return { *entry };
        }
    }
    return { StoredShortcut::from(defaultShortcut) };
}

ResolvedShortcut resolvedShortcut(const QSettings *settings)
{
    ResolvedShortcut resolved = storedShortcut(settings);
    // Anything there that names no key is the user's, kept until they set a
    // new one; the default is used meanwhile.
    if (resolved.unreadable || (resolved.stored && !resolved.stored->combination())) {
        return { StoredShortcut::from(defaultShortcut), true };
    }
    return resolved;
}

QUrl parsedURL(const QString &text)
{
    return QUrl(text, QUrl::StrictMode);
}

int digitValue(char ch, int base)
{
    const int value = Text::hexDigitValue(ch);
    return value < base ? value : -1;
}

// Whether Qt could read a value decoded with its data streams (@Variant(...),
// @DateTime(...)) from `line`. Judged without Qt's whole parser, so on the
// safe side: wherever a value or a list item may begin (the line's start,
// after "=" or ","), the first character Qt would make of it counts when it
// is an "@", written plainly or as a numeric escape, that does not plainly
// begin "@@" (an escaped "@") or "@ByteArray(" (raw bytes).
bool mayHoldStreamedValue(QByteArrayView line)
{
    static constexpr QByteArrayView plainEscapes = "abfnrtv\"?'\\";
    bool atItemStart = true;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line.at(i);
        if (ch == '=' || ch == ',') {
            atItemStart = true;
        } else if (!atItemStart) {
            if (ch == '\\') {
                ++i;
            }
        } else if (ch == '@') {
            const QByteArrayView rest = line.sliced(i + 1);
            if (!rest.startsWith('@') && !rest.startsWith("ByteArray(")) {
                return true;
            }
            atItemStart = false;
        } else if (ch == '\\' && i + 1 < line.size()) {
            const char escape = line.at(++i);
            const int base = escape == 'x' ? 16 : digitValue(escape, 8) >= 0 ? 8 : 0;
            if (base == 0) {
                // Any other escaped character stands for itself or for nothing.
                atItemStart = !plainEscapes.contains(escape);
                continue;
            }
            // Digits are added while they last, in 16 bits, as Qt does.
            bool produced = base == 8;
            char16_t value = base == 8 ? char16_t(digitValue(escape, 8)) : 0;
            for (int digit = 0; i + 1 < line.size() && (digit = digitValue(line.at(i + 1), base)) >= 0; ++i) {
                value = char16_t(value * base + digit);
                produced = true;
            }
            if (produced && value == u'@') {
                return true;
            }
            atItemStart = !produced;
        } else if (ch != ' ' && ch != '\t' && ch != '"') {
            atItemStart = false;
        }
    }
    return false;
}

// A value's line goes on after a line that ends in an unpaired backslash.
bool continuesOnNextLine(QByteArrayView line)
{
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    qsizetype backslashes = 0;
    while (backslashes < line.size() && line.at(line.size() - 1 - backslashes) == '\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

// Whether the file already holds `value` at `key`; it keeps plain values
// as text, so a number or a flag read back is a string.
bool holds(const QSettings &file, const QString &key, const QVariant &value)
{
    if (!file.contains(key)) {
        return false;
    }
    const QVariant stored = file.value(key);
    if (stored.metaType() == value.metaType()) {
        return stored == value;
    }
    return stored.typeId() == QMetaType::QString && value.canConvert<QString>() && stored.toString() == value.toString();
}

// Qt decodes @Variant(...) values with its data streams as soon as the file
// is read, trusting the lengths they state: a few bytes can ask for
// gigabytes. The store never writes such values, so the lines that may hold
// one are taken out of the file before Qt reads it. Returns why the file
// cannot be used when it could not be cleaned.
std::optional<QString> removeStreamedVariants(const QString &path, const QByteArray &contents)
{
    QByteArray kept;
    bool dropped = false;
    bool dropping = false;
    for (const QByteArray &line : contents.split('\n')) {
        if (!dropping && mayHoldStreamedValue(line)) {
            qCWarning(lcSettings) << "Ignoring an encoded value in the settings file:" << line.left(line.indexOf('=')).trimmed().left(64);
            dropped = dropping = true;
        }
        if (dropping) {
            dropping = continuesOnNextLine(line);
            continue;
        }
        kept += line + '\n';
    }
    if (!dropped) {
        return std::nullopt;
    }
    kept.chop(1);
    QSaveFile cleaned(path);
    if (!cleaned.open(QIODevice::WriteOnly) || cleaned.write(kept) != kept.size() || !cleaned.commit()) {
        return u"it holds encoded values and cannot be rewritten without them ("_s + cleaned.errorString() + u')';
    }
    return std::nullopt;
}

}

SettingsStore::SettingsStore(const QString &settingsPath, SecretStore *secrets, AutostartService *autostart, QObject *parent)
    : SettingsStore(settingsPath, ApiKeyLoading::atStart, secrets, autostart, parent)
{
}

SettingsStore::SettingsStore(
    const QString &settingsPath, ApiKeyLoading loading, SecretStore *secrets, AutostartService *autostart, QObject *parent)
    : QObject(parent), m_path(settingsPath), m_secrets(secrets), m_autostart(autostart)
{
    openFile(settingsPath);
    const QSettings *file = m_file.get();
    m_provider = ProviderKinds::fromRawValue(storedText(file, providerKey).value_or(QString())).value_or(ProviderKind::localModel);
    m_endpointURL = storedText(file, endpointURLKey).value_or(EndpointPreset::all().first().baseURL);
    m_endpointModel = storedText(file, endpointModelKey).value_or(u"llama3.2"_s);
    if (loading == ApiKeyLoading::atStart) {
        loadApiKey();
    }
    m_defaultTone = Tones::fromRawValue(storedText(file, defaultToneKey).value_or(QString())).value_or(Tone::normal);
    const ResolvedShortcut resolved = resolvedShortcut(file);
    m_storedShortcut = resolved.stored;
    m_shortcut = resolved.stored ? resolved.stored->combination() : std::nullopt;
    m_storedShortcutUnreadable = resolved.unreadable;
    // Written back at once, so the legacy map is never consulted again and
    // a cleared shortcut stays cleared; a stored one that could not be read
    // stays as the user left it.
    if (!m_storedShortcutUnreadable) {
        writeShortcut();
    }
}

void SettingsStore::openFile(const QString &settingsPath)
{
    SettingsFile::Reading reading = SettingsFile::read(settingsPath);
    if (!reading.problem) {
        reading.problem = removeStreamedVariants(settingsPath, reading.contents);
    }
    if (reading.problem) {
        qCWarning(lcSettings).noquote()
            << u"Not using the settings file %1: %2. The default settings apply, and changes are kept in memory until Tralvento quits."_s
                   .arg(settingsPath, *reading.problem);
        return;
    }
    m_file = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
}

void SettingsStore::leaveFile(const QString &problem)
{
    const QStringList keys = m_file->allKeys();
    for (const QString &key : keys) {
        m_memory.insert(key, m_file->value(key));
    }
    m_file.reset();
    qCWarning(lcSettings).noquote() << u"Stopped writing the settings file %1: %2. Changes are kept in memory until Tralvento quits."_s.arg(
        m_path, problem);
}

SettingsStore::~SettingsStore()
{
    // Written after the write under way, which the store carries on with.
    if (m_pendingApiKey) {
        QCoro::Task<> write = Keyring::set(m_secrets, *m_pendingApiKey, apiKeyAccount);
    }
}

QString SettingsStore::defaultSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Tralvento/Tralvento.conf"_s;
}

QVariant SettingsStore::value(const QString &key) const
{
    return m_file ? m_file->value(key) : m_memory.value(key);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    write(key, value);
}

void SettingsStore::write(const QString &key, const QVariant &value)
{
    // Checked before every write: Qt reads the file again when it has
    // changed, and a pipe put there since would hold it up for good.
    if (m_file) {
        if (const std::optional<QString> problem = SettingsFile::problem(m_path)) {
            leaveFile(*problem);
        }
    }
    if (!m_file) {
        m_memory.insert(key, value);
        return;
    }
    // Picks up the file as it is now (a read, never a write, when nothing is
    // pending), so an edit made meanwhile is not mistaken for our value.
    m_file->sync();
    if (holds(*m_file, key, value)) {
        return;
    }
    m_file->setValue(key, value);
    m_file->sync();
}

void SettingsStore::writeShortcut()
{
    write(shortcutKey, m_storedShortcut ? m_storedShortcut->encoded() : QByteArray());
}

void SettingsStore::setProvider(ProviderKind provider)
{
    const bool changed = provider != m_provider;
    m_provider = provider;
    write(providerKey, ProviderKinds::rawValue(provider));
    if (changed) {
        Q_EMIT providerChanged();
        Q_EMIT processingSummaryChanged();
    }
}

void SettingsStore::setEndpointURL(const QString &endpointURL)
{
    const bool changed = endpointURL != m_endpointURL;
    m_endpointURL = endpointURL;
    write(endpointURLKey, endpointURL);
    if (changed) {
        Q_EMIT endpointURLChanged();
        Q_EMIT processingSummaryChanged();
    }
}

void SettingsStore::setEndpointModel(const QString &endpointModel)
{
    const bool changed = endpointModel != m_endpointModel;
    m_endpointModel = endpointModel;
    write(endpointModelKey, endpointModel);
    if (changed) {
        Q_EMIT endpointModelChanged();
    }
}

void SettingsStore::setApiKey(const QString &apiKey)
{
    const bool changed = apiKey != m_apiKey;
    m_apiKey = apiKey;
    // A write per keystroke would queue up behind a slow store, and quitting
    // waits for the queue.
    if (m_apiKeyWriting) {
        m_pendingApiKey = apiKey;
    } else {
        writeApiKey(apiKey);
    }
    if (changed) {
        Q_EMIT apiKeyChanged();
    }
    finishApiKeyLoad(std::nullopt);
}

void SettingsStore::writeApiKey(const QString &apiKey)
{
    m_apiKeyWriting = true;
    QCoro::connect(Keyring::set(m_secrets, apiKey, apiKeyAccount), this, [this] {
        if (const std::optional<QString> next = std::exchange(m_pendingApiKey, std::nullopt)) {
            writeApiKey(*next);
            return;
        }
        m_apiKeyWriting = false;
        Q_EMIT apiKeySaveFinished();
    });
}

void SettingsStore::loadApiKey()
{
    if (m_apiKeyLoadStarted || m_apiKeyLoaded) {
        return;
    }
    m_apiKeyLoadStarted = true;
    QCoro::connect(
        Keyring::get(m_secrets, apiKeyAccount), this, [this](const std::optional<QString> &stored) { finishApiKeyLoad(stored); });
}

void SettingsStore::finishApiKeyLoad(const std::optional<QString> &stored)
{
    // A key set meanwhile is newer than the stored one.
    if (m_apiKeyLoaded) {
        return;
    }
    m_apiKeyLoaded = true;
    if (stored && *stored != m_apiKey) {
        m_apiKey = *stored;
        Q_EMIT apiKeyChanged();
    }
    Q_EMIT apiKeyLoadFinished();
}

QCoro::Task<> SettingsStore::apiKeyLoaded()
{
    loadApiKey();
    // A store that answers at once has finished already.
    if (!m_apiKeyLoaded) {
        co_await qCoro(this, &SettingsStore::apiKeyLoadFinished);
    }
}

QCoro::Task<> SettingsStore::apiKeySaved()
{
    if (m_apiKeyWriting) {
        co_await qCoro(this, &SettingsStore::apiKeySaveFinished);
    }
}

QString SettingsStore::keystrokeRestoreToken() const
{
    if (!m_file) {
        return m_memory.value(keystrokeRestoreTokenKey).toString();
    }
    return storedText(m_file.get(), keystrokeRestoreTokenKey).value_or(QString());
}

void SettingsStore::setKeystrokeRestoreToken(const QString &token)
{
    write(keystrokeRestoreTokenKey, token);
}

void SettingsStore::setDefaultTone(Tone defaultTone)
{
    const bool changed = defaultTone != m_defaultTone;
    m_defaultTone = defaultTone;
    write(defaultToneKey, Tones::rawValue(defaultTone));
    if (changed) {
        Q_EMIT defaultToneChanged();
    }
}

void SettingsStore::setShortcut(const std::optional<QKeyCombination> &shortcut)
{
    const std::optional<StoredShortcut> stored = shortcut ? StoredShortcut::from(*shortcut) : std::nullopt;
    if (shortcut && !stored) {
        qCWarning(lcSettings) << "a shortcut on a key that cannot be stored was not set:" << shortcut->key();
        return;
    }
    const std::optional<QKeyCombination> combination = stored ? stored->combination() : std::nullopt;
    const bool changed = combination != m_shortcut || m_storedShortcutUnreadable;
    m_shortcut = combination;
    m_storedShortcut = stored;
    m_storedShortcutUnreadable = false;
    writeShortcut();
    if (changed) {
        Q_EMIT shortcutChanged();
    }
}

bool SettingsStore::launchAtLogin() const
{
    return m_autostart && m_autostart->isEnabled();
}

void SettingsStore::setLaunchAtLogin(bool enabled)
{
    std::optional<QString> error;
    if (!m_autostart) {
        error = u"no autostart service is available"_s;
    } else {
        error = enabled ? m_autostart->registerItem() : m_autostart->unregisterItem();
    }
    if (error) {
        qCWarning(lcSettings).noquote() << u"Launch at login failed: "_s + *error;
    }
    ++m_launchAtLoginToken;
    Q_EMIT launchAtLoginChanged();
}

bool SettingsStore::endpointIsLocal() const
{
    const QUrl url = parsedURL(m_endpointURL);
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty()) {
        return false;
    }
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host.endsWith(u".local");
}

QString SettingsStore::processingSummary() const
{
    if (m_provider == ProviderKind::localModel) {
        return u"Text is translated on this computer by a local model. It never leaves your computer."_s;
    }
    const QUrl url = parsedURL(m_endpointURL);
    const QString host = url.isValid() && !url.host().isEmpty() ? url.host() : m_endpointURL;
    if (endpointIsLocal()) {
        return u"Text is sent to a model running locally at "_s + host + u". It stays on your machine."_s;
    }
    return u"Text is sent over the internet to "_s + host + u" for translation. Their privacy policy applies."_s;
}
