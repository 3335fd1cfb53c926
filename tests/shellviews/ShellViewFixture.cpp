#include "ShellViewFixture.h"

#include "KeyCodeTable.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

ShellViewFixture::ShellViewFixture(QObject *parent) : QObject(parent)
{
    QStandardPaths::setTestModeEnabled(true);
}

ShellViewFixture::~ShellViewFixture()
{
    m_fixture.reset();
    for (const auto &[keyCode, modifiers] : std::as_const(m_taken)) {
        AppFixture::hotKeys().releaseCombination(keyCode, modifiers);
    }
}

QObject *ShellViewFixture::app() const
{
    return m_fixture ? m_fixture->app.get() : nullptr;
}

QObject *ShellViewFixture::reset(const QVariantMap &settings, bool trusted)
{
    m_fixture.reset();
    for (const auto &[keyCode, modifiers] : std::as_const(m_taken)) {
        AppFixture::hotKeys().releaseCombination(keyCode, modifiers);
    }
    m_taken.clear();
    m_fixture = std::make_unique<AppFixture>();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Shortcuts are stored as bytes.
        const QVariant value = it.key() == QLatin1String("translateShortcut") ? QVariant(it.value().toString().toUtf8()) : it.value();
        m_fixture->writeSetting(it.key(), value);
    }
    m_fixture->accessibility.trusted = trusted;
    AppState &state = m_fixture->makeApp();
    auto window = std::make_unique<CountingSettingsWindow>();
    m_settingsWindow = window.get();
    state.setSettingsWindow(std::move(window));
    state.registerHotKey();
    // Returned to QML, which must not take it over.
    QQmlEngine::setObjectOwnership(&state, QQmlEngine::CppOwnership);
    Q_EMIT appChanged();
    return &state;
}

void ShellViewFixture::scriptAnswer(const QStringList &snapshots)
{
    QList<ScriptedOnDeviceModel::Step> script;
    for (const QString &snapshot : snapshots) {
        script.append(ScriptedOnDeviceModel::Step::snapshot(snapshot));
    }
    script.append(ScriptedOnDeviceModel::Step::finish());
    m_fixture->onDeviceModel.script = script;
}

void ShellViewFixture::scriptFailure(const QString &error)
{
    m_fixture->onDeviceModel.script = { ScriptedOnDeviceModel::Step::fail(OnDeviceModelError::Kind::generation, error) };
}

void ShellViewFixture::scriptHang()
{
    m_fixture->onDeviceModel.script = {};
}

void ShellViewFixture::setOnDeviceAvailability(int availability)
{
    m_fixture->onDeviceModel.currentAvailability = static_cast<OnDeviceModel::Availability>(availability);
    m_fixture->app->refreshAvailability();
}

int ShellViewFixture::prewarms() const
{
    return m_fixture->prewarms();
}

int ShellViewFixture::runs() const
{
    return int(m_fixture->onDeviceModel.responses.size());
}

void ShellViewFixture::setTrusted(bool trusted)
{
    m_fixture->accessibility.trusted = trusted;
    m_fixture->app->refreshAvailability();
}

int ShellViewFixture::trustRequests() const
{
    return m_fixture->accessibility.trustRequests;
}

int ShellViewFixture::accessibilitySettingsOpened() const
{
    return m_fixture->accessibility.settingsOpened;
}

void ShellViewFixture::setClipboardText(const QString &text)
{
    m_fixture->clipboard.setExternalString(text);
}

QString ShellViewFixture::clipboardText() const
{
    return m_fixture->clipboard.currentString().value_or(QString());
}

int ShellViewFixture::settingsShows() const
{
    return m_settingsWindow ? m_settingsWindow->shows : 0;
}

void ShellViewFixture::refuseAutostart(bool refuse)
{
    m_fixture->autostart.refusal = refuse ? std::optional(QStringLiteral("the autostart folder is read-only")) : std::nullopt;
}

bool ShellViewFixture::autostartEnabled() const
{
    return m_fixture->autostart.enabled;
}

void ShellViewFixture::holdSecretStore(bool hold)
{
    m_fixture->secretStore.holdAnswers = hold;
    if (!hold) {
        m_fixture->secretStore.releaseAnswers();
    }
}

QStringList ShellViewFixture::storedApiKeys() const
{
    QStringList keys;
    for (const FakeSecretStore::Item &item : m_fixture->secretStore.items) {
        if (item.account == QLatin1String("apiKey")) {
            keys.append(QString::fromUtf8(item.secret));
        }
    }
    return keys;
}

void ShellViewFixture::takeCombination(int keyCode, int modifiers)
{
    AppFixture::hotKeys().takeCombination(quint32(keyCode), quint32(modifiers));
    m_taken.append({ quint32(keyCode), quint32(modifiers) });
}

QStringList ShellViewFixture::registeredHotKeys() const
{
    QStringList combos;
    for (const FakeHotKeyBackend::Registration &registration : AppFixture::hotKeys().registrations()) {
        combos.append(QStringLiteral("%1/%2").arg(registration.keyCode).arg(registration.modifiers));
    }
    return combos;
}

QString ShellViewFixture::storedShortcut() const
{
    const std::optional<KeyCombo> shortcut = m_fixture->app->settings()->shortcut();
    return shortcut ? QString::fromUtf8(shortcut->encoded()) : QString();
}

QString ShellViewFixture::shortcutInFile() const
{
    return QSettings(m_fixture->settingsPath(), QSettings::IniFormat).value(QStringLiteral("translateShortcut")).toString();
}

void ShellViewFixture::pressKey(QObject *item, int keyCode, int qtKey, int modifiers)
{
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    QQuickWindow *window = quickItem ? quickItem->window() : nullptr;
    if (!window) {
        return;
    }
    const std::optional<quint8> scanCode = KeyCodeTable::toX11(quint32(keyCode));
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(modifiers), scanCode.value_or(0), 0, 0);
    QCoreApplication::sendEvent(window, &event);
}
