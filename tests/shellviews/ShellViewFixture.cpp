/*
 * Gives the QML view tests a real application built over the doubles in AppFixture, along with
 * handles to script and inspect those doubles. reset() drops the previous settings window and
 * fixture. It then writes the requested settings, sets up the accessibility and hot-key doubles
 * from the values chosen earlier with useHotKeyDesktop(), builds the application, links its
 * settings requests to a counting window and registers the shortcut. Apart from app() and
 * settingsShows(), every method dereferences m_fixture without a check, so reset() must run before
 * any of them.
 */
#include "ShellViewFixture.h"

#include "StoredShortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

ShellViewFixture::ShellViewFixture(QObject *parent) : QObject(parent)
{
    // Qt's test mode points the standard locations at test-only folders, so the tests never read
    // or write the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
}

ShellViewFixture::~ShellViewFixture() = default;

QObject *ShellViewFixture::app() const
{
    return m_fixture ? m_fixture->app() : nullptr;
}

QObject *ShellViewFixture::reset(const QVariantMap &settings, bool trusted)
{
    // The old window and fixture are destroyed before a new fixture exists. The fixture's
    // destructor spins the event loop, so the previous application and its doubles finish and go
    // away before the next one is built.
    m_settingsWindow.reset();
    m_fixture.reset();
    m_fixture = std::make_unique<AppFixture>();
    // Each setting goes into the settings file before makeApp(), so the application reads it as if
    // it were stored from an earlier run.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Shortcuts are stored as bytes.
        const QVariant value = it.key() == QLatin1String("translateShortcut") ? QVariant(it.value().toString().toUtf8()) : it.value();
        m_fixture->writeSetting(it.key(), value);
    }
    m_fixture->accessibility.trusted = trusted;
    // With no useHotKeyDesktop() call the kind is empty, which gives available true and
    // answersLater false. That is the same as "grab".
    m_fixture->hotKeys.available = m_hotKeyDesktop != QLatin1String("none");
    m_fixture->hotKeys.answersLater = m_hotKeyDesktop == QLatin1String("portal");
    m_fixture->hotKeys.description = m_hotKeyDescription;
    AppState &state = m_fixture->makeApp();
    // Long enough that a run shows "Translating…" first.
    state.popoverModel()->setSlowStartDelay(std::chrono::milliseconds(200));
    m_settingsWindow = std::make_unique<CountingSettingsWindow>();
    // This connects settingsRequested to the counting window, so each request raises
    // settingsShows() by one instead of opening a window.
    m_fixture->showSettingsIn(*m_settingsWindow);
    // Registration runs after the doubles are configured. With "portal" its outcome stays pending
    // until answerHotKey() is called.
    state.registerHotKey();
    // Returned to QML, which must not take it over.
    QQmlEngine::setObjectOwnership(&state, QQmlEngine::CppOwnership);
    Q_EMIT appChanged();
    return &state;
}

void ShellViewFixture::useHotKeyDesktop(const QString &kind, const QString &description)
{
    m_hotKeyDesktop = kind;
    m_hotKeyDescription = description;
}

bool ShellViewFixture::answerHotKey(bool registered)
{
    // Answers the pending request for the fixed id "translate-selection" and returns whatever the
    // hot-key double reports.
    return m_fixture->hotKeys.answer(QStringLiteral("translate-selection"), registered);
}

void ShellViewFixture::scriptAnswer(const QStringList &snapshots)
{
    QList<ScriptedLocalModel::Step> script;
    for (const QString &snapshot : snapshots) {
        script.append(ScriptedLocalModel::Step::snapshot(snapshot));
    }
    // The finish step always comes after the snapshots, so an empty list still ends the answer at
    // once.
    script.append(ScriptedLocalModel::Step::finish());
    m_fixture->localModel.setScript(script);
}

void ShellViewFixture::scriptFailure(const QString &error)
{
    m_fixture->localModel.setScript({ ScriptedLocalModel::Step::fail(error) });
}

void ShellViewFixture::scriptHang()
{
    // An empty script never produces a step, so a run waits until it is cancelled.
    m_fixture->localModel.setScript({});
}

void ShellViewFixture::setOnDeviceAvailability(int availability)
{
    // The int is cast straight to the enum without a range check. The refresh makes the
    // application read the new value now.
    m_fixture->localModel.setAvailability(static_cast<LocalModelAvailability>(availability));
    m_fixture->app()->refreshAvailability();
}

int ShellViewFixture::prewarms() const
{
    return m_fixture->prewarms();
}

int ShellViewFixture::runs() const
{
    // Counts the answers the scripted model has given, one per run.
    return m_fixture->localModel.responses();
}

void ShellViewFixture::setTrusted(bool trusted)
{
    m_fixture->accessibility.trusted = trusted;
    m_fixture->app()->refreshAvailability();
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
    // Returns an empty string when the clipboard holds no plain text.
    return m_fixture->clipboard.currentString().value_or(QString());
}

int ShellViewFixture::settingsShows() const
{
    // Returns 0 before the first reset().
    return m_settingsWindow ? m_settingsWindow->shows : 0;
}

void ShellViewFixture::refuseAutostart(bool refuse)
{
    // A refusal carries this fixed reason; passing false clears it.
    m_fixture->autostart.refusal = refuse ? std::optional(QStringLiteral("the autostart folder is read-only")) : std::nullopt;
}

bool ShellViewFixture::autostartEnabled() const
{
    return m_fixture->autostart.enabled;
}

void ShellViewFixture::holdSecretStore(bool hold)
{
    m_fixture->secretStore.holdAnswers = hold;
    // Lifting the hold also delivers every answer that was held back.
    if (!hold) {
        m_fixture->secretStore.releaseAnswers();
    }
}

QStringList ShellViewFixture::storedApiKeys() const
{
    QStringList keys;
    for (const FakeSecretStore::Item &item : m_fixture->secretStore.items) {
        // Only items stored under the account "apiKey" are included, with their secret bytes
        // decoded as UTF-8.
        if (item.account == QLatin1String("apiKey")) {
            keys.append(QString::fromUtf8(item.secret));
        }
    }
    return keys;
}

void ShellViewFixture::takeCombination(int key, int modifiers)
{
    m_fixture->hotKeys.takeCombination(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key)));
}

QStringList ShellViewFixture::registeredHotKeys() const
{
    QStringList combos;
    for (const FakeHotKeyBackend::Registration &registration : m_fixture->hotKeys.registrations()) {
        // PortableText gives names that do not depend on the platform, such as "Ctrl+Alt+T".
        combos.append(QKeySequence(registration.combination).toString(QKeySequence::PortableText));
    }
    return combos;
}

QString ShellViewFixture::storedShortcut() const
{
    const std::optional<QKeyCombination> shortcut = m_fixture->app()->settings()->shortcut();
    // Re-encodes the parsed shortcut the way it is stored, and returns an empty string when the
    // settings hold none.
    return shortcut ? QString::fromUtf8(StoredShortcut::from(*shortcut)->encoded()) : QString();
}

QString ShellViewFixture::shortcutInFile() const
{
    // Reads the raw value through a separate QSettings on the same file, without going through the
    // application's settings object.
    return QSettings(m_fixture->settingsPath(), QSettings::IniFormat).value(QStringLiteral("translateShortcut")).toString();
}

void ShellViewFixture::pressKey(QObject *item, int qtKey, int modifiers)
{
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    QQuickWindow *window = quickItem ? quickItem->window() : nullptr;
    // Does nothing when the object is not a Quick item or is not shown in a window.
    if (!window) {
        return;
    }
    const quint32 nativeKey = FakeKeyboardLayout::nativeKeyCode(Qt::Key(qtKey));
    // The native key goes into the scan-code slot, while the virtual key and native modifiers are
    // 0 and no text is set. Handlers that read the native code see it as a real key press.
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(modifiers), nativeKey, 0, 0);
    // sendEvent delivers the event synchronously, so its effects can be seen as soon as this
    // returns.
    QCoreApplication::sendEvent(window, &event);
}
