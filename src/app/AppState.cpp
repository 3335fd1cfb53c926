/*
 * Drives the translation panel. The shortcut, or the panel's own key, starts a coroutine that
 * reads the selected text from another application through the selection service. The text then
 * goes into the panel model, and the controller shows the panel. The same model and controller
 * also serve clipboard and handed text, replacing the selection with the result, copying, and
 * notices shown alone or beside a result. attachPanel must run before start and before any other
 * call that reaches m_panelController, because that pointer is used unchecked. Each coroutine
 * keeps a QPointer to this object and returns after any await that outlives it, and the property
 * setters emit their signal only on a real change.
 */
#include "AppState.h"

#include "Accessibility.h"
#include "Clipboard.h"
#include "HotKeyBackend.h"
#include "KeyCaps.h"
#include "LocalModelProvider.h"
#include "Logging.h"
#include "ProviderFactory.h"
#include "ReplaceAfterFocusReturn.h"
#include "Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Kept out of the coroutines below: GCC 12 cannot copy string literals into
// a coroutine frame.
const QString emptyClipboardMessage = QStringLiteral("The clipboard doesn’t contain any text.");
// The plain type makes X11 programs see UTF8_STRING, STRING and TEXT too.
const QStringList plainTextTypes { QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8") };

}

// m_restorePause starts at the default restore duration of ReplaceAfterFocusReturn until
// setSelectionPauses changes it.
AppState::AppState(const Services &services, const Parts &parts, QObject *parent)
    : AppInterface(parent)
    , m_services(services)
    , m_settings(parts.settings)
    , m_selection(parts.selection)
    , m_popoverModel(parts.popoverModel)
    , m_panelModel(parts.panelModel)
    , m_restorePause(ReplaceAfterFocusReturn::Durations {}.restore)
{
    // Run here so that the trust and local-model properties hold values before start.
    refreshAvailability();
    // A new wording is not the one a failed replace was about.
    connect(&m_panelModel, &TranslatorModel::isTranslatingChanged, this, [this] {
        // Cleared only when a translation starts, not when one ends.
        if (m_panelModel.isTranslating()) {
            clearNoticeBesideResult();
        }
    });
    if (HotKeyBackend *hotKeys = m_services.hotKeys) {
        connect(hotKeys, &HotKeyBackend::activated, this, [this](const QString &name) {
            qCDebug(lcHotKeys).noquote() << "Shortcut pressed:" << name;
            if (name == translateSelectionHotKey) {
                handleHotKey();
            }
        });
        // Registration may end after registerHotKey has returned. This handler uses
        // m_panelController, so the panel must be attached before the backend reports, and it acts
        // only on the translate shortcut.
        connect(hotKeys, &HotKeyBackend::registrationFinished, this, [this](const QString &name, bool registered) {
            if (name != translateSelectionHotKey) {
                return;
            }
            if (!registered) {
                qCWarning(lcHotKeys).noquote() << "The desktop did not take the shortcut:" << m_services.hotKeys->problem();
            }
            m_panelController->setShortcut(registered ? m_settings.shortcut() : std::nullopt);
            setHotKeyRegistered(registered);
            qCDebug(lcHotKeys).noquote() << "Shortcut" << name << (registered ? "registered" : "refused") << "triggered by"
                                         << (u'"' + m_hotKeyTrigger + u'"');
        });
    }
}

// Stores the controller unchecked. A shortcut pressed while the panel holds the keyboard comes
// back through shortcutPressed and takes the same path as the global shortcut.
void AppState::attachPanel(TranslationPanelController &panel)
{
    m_panelController = &panel;
    connect(&panel, &TranslationPanelController::canReplaceChanged, this, &AppInterface::panelCanReplaceChanged);
    connect(&panel, &TranslationPanelController::replaceRequested, this, &AppState::replaceFromPanel);
    connect(&panel, &TranslationPanelController::copyRequested, this, &AppState::copyToClipboard);
    connect(&panel, &TranslationPanelController::shortcutPressed, this, &AppState::handleHotKey);
}

bool AppState::hotKeysAvailable() const
{
    return m_services.hotKeys && m_services.hotKeys->canRegister();
}

void AppState::start()
{
    // Compiled once start-up is over, so that no press waits for it. Making
    // the view too would keep it in memory for as long as the program idles.
    QTimer::singleShot(viewPreparationDelay, this, [this] { m_panelController->prepare(); });
    registerHotKey();
    // Prewarms at start only when the local model is the chosen provider.
    if (m_settings.provider() == ProviderKind::localModel) {
        prewarmLocalModel();
    }
    // Both files are simply removed; a missing file is not treated as an error.
    removeLegacyHistory();
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                applicationBecameActive();
            }
        });
    }
}

// Unregisters everything first so a changed shortcut leaves no old one behind. It returns true
// when the desktop took the shortcut, even if it is still waiting, but the panel shows the
// shortcut only once it is fully registered. With no shortcut set, the name is forgotten.
bool AppState::registerHotKey()
{
    HotKeyBackend *hotKeys = m_services.hotKeys;
    if (hotKeys) {
        hotKeys->unregisterAll();
    }
    bool registered = false;
    bool waiting = false;
    if (const std::optional<QKeyCombination> shortcut = m_settings.shortcut()) {
        registered = hotKeys && hotKeys->registerHotKey(translateSelectionHotKey, *shortcut);
        waiting = registered && hotKeys->isWaiting(translateSelectionHotKey);
        if (!registered) {
            qCDebug(lcHotKeys).noquote() << (hotKeys ? "The desktop refused the shortcut" : "No hot-key service for the shortcut")
                                         << KeyCaps::of(*shortcut, m_services.keyboardLayout).join(u'+')
                                         << (hotKeys ? hotKeys->problem() : QString());
        } else if (waiting) {
            qCDebug(lcHotKeys) << "Shortcut waiting for the desktop";
        } else {
            qCDebug(lcHotKeys).noquote() << "Shortcut" << translateSelectionHotKey << "registered";
        }
    } else {
        qCDebug(lcHotKeys) << "No shortcut to register";
        if (hotKeys) {
            hotKeys->forgetHotKey(translateSelectionHotKey);
        }
    }
    m_panelController->setShortcut(registered && !waiting ? m_settings.shortcut() : std::nullopt);
    setHotKeyRegistered(registered && !waiting, waiting);
    return registered;
}

void AppState::unregisterHotKeys()
{
    if (m_services.hotKeys) {
        m_services.hotKeys->unregisterAll();
    }
    m_panelController->setShortcut(std::nullopt);
    setHotKeyRegistered(false);
}

void AppState::handleHotKey()
{
    // Prewarming comes before the capture guard, so a press during a read still keeps the local
    // model warm.
    if (m_settings.provider() == ProviderKind::localModel) {
        prewarmLocalModel();
    }
    // Presses made while a read is under way are dropped until translateSelection clears the flag.
    if (m_capturing) {
        return;
    }
    // Read while the selection is.
    if (ProviderFactory::usesSavedKey(m_settings)) {
        m_settings.loadApiKey();
    }
    // The panel lets go of the keyboard first: the copy command must reach
    // the source application, not the panel.
    std::optional<FocusReturn> focusReturn;
    if (m_panelController->isVisible()) {
        // A panel that took the focus hands it back on closing, in the
        // desktop's own time; until then the accessibility bus names no
        // application to read. The source may be unknown: it comes from an
        // earlier focus read, which can predate the application.
        if (m_panelController->focusMode() == TranslationPanelController::FocusMode::takesFocus) {
            focusReturn = FocusReturn { m_panelController->sourceApp() };
        }
        // The panel is closed only after its focus mode and source app have been read.
        m_panelController->close();
    }
    m_panelController->prepare();
    // The task is detached with an empty continuation; it holds m_capturing until it resumes.
    QCoro::connect(translateSelection(focusReturn), this, [] {});
    // Made while the selection is read, which mostly waits on other programs.
    m_panelController->prepareView(&m_panelModel);
}

// Marks a capture under way, waits until accessibility trust is known, and stops with a notice
// when it is not granted. Otherwise it waits for the focus to come back when asked to, reads the
// selection, and then translates it or shows the error. m_capturing is cleared on each path that
// ends while this object still exists.
QCoro::Task<> AppState::translateSelection(std::optional<FocusReturn> focusReturn)
{
    QPointer<AppState> self(this);
    m_capturing = true;
    QCoro::Task<> knowing = m_services.accessibility.trustKnown();
    co_await std::move(knowing);
    if (!self) {
        co_return;
    }
    refreshAvailability();
    if (!m_accessibilityTrusted) {
        m_capturing = false;
        showPanelNotice(PanelNotice::needsAccessibility());
        co_return;
    }
    if (focusReturn) {
        QCoro::Task<bool> waiting
            = m_services.workspace.waitUntilActive(focusReturn->application, m_panelController->durations().focusReturn);
        const bool returned = co_await std::move(waiting);
        if (!self) {
            co_return;
        }
        // A timeout only logs; the read goes ahead against whatever has the focus.
        if (!returned) {
            qCInfo(lcCapture, "The focus did not come back from the panel in time; reading the selection anyway");
        }
    }
    QCoro::Task<SelectionService::CaptureResult> capturing = m_selection.captureSelection(true);
    const SelectionService::CaptureResult result = co_await std::move(capturing);
    if (!self) {
        co_return;
    }
    m_capturing = false;
    if (const auto *capture = std::get_if<SelectionService::Capture>(&result)) {
        // The text came from a selection, so the panel offers to replace it.
        translate(capture->text, capture->sourceApp, true);
    } else {
        showPanelNotice(PanelNotice::message(std::get<SelectionService::CaptureError>(result).errorDescription()));
    }
}

void AppState::resetPanelModel()
{
    m_panelModel.clear();
}

// Clears the model so the notice stands alone, and offers no replace.
void AppState::showPanelNotice(const PanelNotice &notice)
{
    resetPanelModel();
    setPanelNotice(notice);
    m_panelController->show(&m_panelModel, activeApplication(), false);
}

// The model and its result stay; the panel reopens with replace offered only if it had been
// closed.
void AppState::keepResultAfterFailedReplace(const QString &message, const std::optional<RunningApplication> &source)
{
    setPanelNotice(PanelNotice::besideResult(message));
    // Where the replace closed it, it comes back as it was.
    if (!m_panelController->isVisible()) {
        m_panelController->show(&m_panelModel, source, true);
    }
}

// Only a notice shown beside a result is cleared; a notice shown alone stays.
void AppState::clearNoticeBesideResult()
{
    if (panelNoticeBesideResult()) {
        setPanelNotice(std::nullopt);
    }
}

// The order matters: old notice and model cleared, the trimmed input, tone and direction set, the
// panel shown, and only then the translation started.
void AppState::translate(const QString &text, const std::optional<RunningApplication> &sourceApp, bool canReplace)
{
    setPanelNotice(std::nullopt);
    resetPanelModel();
    m_panelModel.setInput(Text::trimmed(text, Text::CharacterSet::whitespaceAndNewlines));
    m_panelModel.assignTone(m_settings.defaultTone());
    m_panelModel.setDirection(Direction::toHuman);
    m_panelController->show(&m_panelModel, sourceApp, canReplace);
    m_panelModel.translate(false);
}

// This path does not pass through handleHotKey, so it prepares the panel itself, and it treats the
// active application as the source to replace into.
void AppState::translateHandedText(const QString &text)
{
    m_panelController->prepare();
    translate(text, activeApplication(), true);
}

void AppState::translateClipboard()
{
    QCoro::connect(translateClipboardText(), this, [] {});
}

// With no clipboard service the text stays empty and the empty-clipboard notice is shown.
// Clipboard text offers no replace.
QCoro::Task<> AppState::translateClipboardText()
{
    QPointer<AppState> self(this);
    // Neither a conditional expression nor an unnamed task: GCC 12
    // miscompiles co_await in both.
    std::optional<QString> text;
    if (m_services.clipboard) {
        QCoro::Task<std::optional<QString>> read = m_services.clipboard->string();
        text = co_await std::move(read);
    }
    if (!self) {
        co_return;
    }
    if (text && !Text::isBlank(*text)) {
        translate(*text, activeApplication(), false);
    } else {
        showPanelNotice(PanelNotice::message(emptyClipboardMessage));
    }
}

// Does nothing without a result. A panel that takes the focus pastes once the focus has moved
// back; otherwise the panel closes and the selection service replaces.
void AppState::replaceFromPanel()
{
    if (!m_panelModel.hasResult()) {
        return;
    }
    clearNoticeBesideResult();
    const QString text = m_panelModel.output();
    const std::optional<RunningApplication> source = m_panelController->sourceApp();
    if (m_panelController->focusMode() == TranslationPanelController::FocusMode::takesFocus) {
        // Where the focus is read from the accessibility bus, what was seen
        // as active when the panel opened may trail the focus; the
        // compositor hands the focus back to the window that had it, so any
        // application other than us having it is the sign to paste.
        replaceAfterFocusReturn(text, std::nullopt);
        return;
    }
    m_panelController->close();
    // source is captured by value because the continuation runs after this function has returned.
    // An error beeps; an unsaved clipboard keeps the result beside a notice, and any other error
    // shows a notice alone.
    QCoro::connect(m_selection.replaceSelection(text, source, true), this, [this, source](const auto &error) {
        if (!error) {
            return;
        }
        QApplication::beep();
        if (error->errorCase() == SelectionService::ReplaceError::Case::clipboardNotSaved) {
            keepResultAfterFailedReplace(error->errorDescription(), source);
        } else {
            showPanelNotice(PanelNotice::message(error->errorDescription()));
        }
    });
}

void AppState::replaceAfterFocusReturn(const QString &text, const std::optional<RunningApplication> &source)
{
    // The panel waits, open, on a dialog the desktop may show first.
    m_panelController->setHeldOpen(true);
    QPointer<AppState> self(this);
    // Goes through the QPointer, so the routine can still call this after AppState is gone without
    // touching a destroyed object.
    const auto closePanel = [self] {
        if (self) {
            self->m_panelController->close();
        }
    };
    const ReplaceAfterFocusReturn::Services services { m_services.clipboard, &m_services.keyEvents, &m_services.workspace };
    // The source gets as long to have the focus back as for a key typed
    // through the panel.
    ReplaceAfterFocusReturn::Durations durations;
    durations.focusBack = m_panelController->durations().focusReturn;
    durations.restore = m_restorePause;
    QCoro::connect(ReplaceAfterFocusReturn::replace(services, durations, text, source, closePanel), this,
        [this](ReplaceAfterFocusReturn::Outcome outcome) {
            m_panelController->setHeldOpen(false);
            if (outcome == ReplaceAfterFocusReturn::Outcome::pasted) {
                return;
            }
            if (outcome == ReplaceAfterFocusReturn::Outcome::clipboardNotRestored) {
                qWarning("The text was pasted, but the clipboard could not be put back");
            }
            if (outcome != ReplaceAfterFocusReturn::Outcome::copiedInstead) {
                QApplication::beep();
            }
            const QString notice = ReplaceAfterFocusReturn::notice(outcome);
            if (outcome == ReplaceAfterFocusReturn::Outcome::clipboardNotSaved
                || outcome == ReplaceAfterFocusReturn::Outcome::focusNotBack) {
                keepResultAfterFailedReplace(notice, m_panelController->sourceApp());
            } else {
                showPanelNotice(PanelNotice::message(notice));
            }
        });
}

// Keeps the selection service's pauses and the restore pause used by replaceAfterFocusReturn in
// step.
void AppState::setSelectionPauses(const SelectionService::Pauses &pauses)
{
    m_selection.setPauses(pauses);
    m_restorePause = pauses.restore;
}

void AppState::closePanel()
{
    m_panelController->close();
}

bool AppState::panelCanReplace() const
{
    return m_panelController->canReplace();
}

void AppState::prewarmLocalModel()
{
    LocalModelProvider::prewarm(&m_services.localModel);
}

void AppState::openSettings()
{
    reopenSettings({});
}

// The token reaches the settings window through settingsRequested.
void AppState::reopenSettings(const QString &activationToken)
{
    m_panelController->close();
    refreshAvailability();
    // The form shows the saved key.
    m_settings.loadApiKey();
    Q_EMIT settingsRequested(activationToken);
}

void AppState::copyToClipboard(const QString &text)
{
    if (m_services.clipboard) {
        QCoro::connect(copyText(m_services.clipboard, text), this, [] {});
    }
}

// The parameters are taken by value and copied into the coroutine frame; the clipboard pointer
// must outlive the task. Both plain types get the same UTF-8 bytes, and the clipboard is cleared
// before the write.
QCoro::Task<> AppState::copyText(Clipboard *clipboard, QString text)
{
    QList<ClipboardItem> items(1);
    for (const QString &type : plainTextTypes) {
        items.first().insert(type, text.toUtf8());
    }
    // Each task named before it is awaited: GCC 12 destroys temporaries of
    // an awaiting full expression twice.
    QCoro::Task<> clear = clipboard->clearContents();
    co_await std::move(clear);
    QCoro::Task<> write = clipboard->writeItems(std::move(items));
    co_await std::move(write);
}

void AppState::openAccessibilitySettings()
{
    m_services.accessibility.requestTrust();
    m_selection.openAccessibilitySettings();
}

void AppState::applicationBecameActive()
{
    refreshAvailability();
}

// Called at construction, on each capture, on reopening settings and whenever the application
// becomes active.
void AppState::refreshAvailability()
{
    setAccessibilityTrusted(m_services.accessibility.isProcessTrusted());
    setLocalModelMessage(LocalModelProvider::availabilityMessage(&m_services.localModel));
}

std::optional<RunningApplication> AppState::activeApplication() const
{
    return m_services.workspace.activeApplication();
}

void AppState::removeLegacyHistory()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.isEmpty()) {
        return;
    }
    const QDir support(locations.first());
    QFile::remove(support.filePath(QStringLiteral("Tralvento/history.json")));
    QFile::remove(support.filePath(QStringLiteral("Jargon Desk/history.json")));
}

// Emits only on a real change, so an equal notice set again emits nothing.
void AppState::setPanelNotice(const std::optional<PanelNotice> &notice)
{
    if (m_panelNotice != notice) {
        m_panelNotice = notice;
        Q_EMIT panelNoticeChanged();
    }
}

void AppState::setAccessibilityTrusted(bool trusted)
{
    if (m_accessibilityTrusted != trusted) {
        m_accessibilityTrusted = trusted;
        Q_EMIT accessibilityTrustedChanged();
    }
}

void AppState::setLocalModelMessage(const std::optional<QString> &message)
{
    if (m_localModelMessage != message) {
        if (message) {
            qCDebug(lcLocalModel).noquote() << "The local model cannot be used:" << *message;
        } else {
            qCDebug(lcLocalModel) << "The local model can be used";
        }
        m_localModelMessage = message;
        Q_EMIT localModelMessageChanged();
    }
}

// The trigger description is read only while the shortcut is registered, and a new description
// alone also emits the signal.
void AppState::setHotKeyRegistered(bool registered, bool waiting)
{
    // The desktop may describe the keys anew with the same outcome.
    const QString trigger = registered && m_services.hotKeys ? m_services.hotKeys->triggerDescription(translateSelectionHotKey) : QString();
    if (m_hotKeyRegistered != registered || m_hotKeyWaiting != waiting || m_hotKeyTrigger != trigger) {
        m_hotKeyRegistered = registered;
        m_hotKeyWaiting = waiting;
        m_hotKeyTrigger = trigger;
        Q_EMIT hotKeyRegisteredChanged();
    }
}
