#pragma once

#include "AppInterface.h"
#include "PanelNotice.h"
#include "PlatformServices.h"
#include "SelectionService.h"
#include "SettingsStore.h"
#include "TranslationPanelController.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"
#include "ViewContext.h"
#include "Workspace.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class BusTranslateEntry;
class Clipboard;
class SettingsWindowController;

// The one application object: owns the settings, both translator models,
// the panel's and the settings window's controllers and the D-Bus translate
// entry, and every way into the panel ends here. Created once by the
// composition root with the platform's services; main thread only.
class AppState : public AppInterface, public TranslatorModelOwner
{
    Q_OBJECT
    Q_PROPERTY(TranslatorModel *popoverModel READ popoverModel CONSTANT)
    Q_PROPERTY(TranslatorModel *panelModel READ panelModel CONSTANT)

public:
    // The name the global shortcut is registered under.
    static constexpr QLatin1StringView translateSelectionHotKey { "translate-selection" };
    // How long after start the panel's view is compiled.
    static constexpr std::chrono::milliseconds viewPreparationDelay { 1000 };

    explicit AppState(
        const PlatformServices &services, const QString &settingsPath = SettingsStore::defaultSettingsPath(), QObject *parent = nullptr);
    ~AppState() override;

    SettingsStore *settings() override { return &m_settings; }
    TranslatorModel *popoverModel() { return m_popoverModel.get(); }
    TranslatorModel *panelModel() { return m_panelModel.get(); }
    TranslationPanelController *panelController() { return m_panelController.get(); }
    SettingsWindowController *settingsWindow() { return m_settingsWindow.get(); }
    const PlatformServices &services() const { return m_services; }

    bool accessibilityTrusted() const override { return m_accessibilityTrusted; }
    std::optional<QString> localModelMessage() const { return m_localModelMessage; }
    QString localModelMessageText() const override { return m_localModelMessage.value_or(QString()); }
    bool hasLocalModelMessage() const override { return m_localModelMessage.has_value(); }
    std::optional<PanelNotice> panelNotice() const { return m_panelNotice; }
    bool hasPanelNotice() const override { return m_panelNotice.has_value(); }
    bool panelNoticeNeedsAccessibility() const override
    {
        return m_panelNotice && m_panelNotice->kind() == PanelNotice::Kind::needsAccessibility;
    }
    bool panelNoticeBesideResult() const override { return m_panelNotice && m_panelNotice->kind() == PanelNotice::Kind::besideResult; }
    QString panelNoticeMessage() const override { return m_panelNotice ? m_panelNotice->text() : QString(); }
    bool hotKeyRegistered() const override { return m_hotKeyRegistered; }
    bool hotKeyWaiting() const override { return m_hotKeyWaiting; }
    bool hotKeysAvailable() const override;
    QString hotKeyTrigger() const override { return m_hotKeyTrigger; }
    bool panelCanReplace() const override;
    Clipboard *clipboard() const override { return m_services.clipboard; }
    KeyboardLayout *keyboardLayout() const override { return m_services.keyboardLayout; }

    // Where every window's view is made.
    ViewContext &views() { return m_views; }

    // The pauses of the capture and the paste, the latter's also when the
    // panel replaces after the focus came back; tests pass shorter ones.
    void setSelectionPauses(const SelectionService::Pauses &pauses);

    // Installs the settings window; the application object owns it.
    void setSettingsWindow(std::unique_ptr<SettingsWindowController> window);

    // Registers the shortcut and the D-Bus translate entry, prewarms the local
    // model when it is chosen, deletes old history files and starts watching
    // for this application becoming active. Once.
    void start();

    std::unique_ptr<TranslationProvider> makeProvider() override;

    bool registerHotKey() override;
    void unregisterHotKeys() override;

    // What the global shortcut does: reads the front application's selection
    // and translates it in the panel.
    void handleHotKey();
    // A panel that had the focus was just closed: the focus goes back to
    // `application`, or to whichever application is not us when the panel
    // could not name its source.
    struct FocusReturn
    {
        std::optional<RunningApplication> application;
    };
    // Reads the front application's selection and translates it in the panel.
    // With `focusReturn`, the read first waits, bounded, for the focus to be
    // back.
    QCoro::Task<> translateSelection(std::optional<FocusReturn> focusReturn = std::nullopt);
    // Shows the panel and translates `text` in it.
    void translate(const QString &text, const std::optional<RunningApplication> &sourceApp, bool canReplace);
    void translateClipboard() override;
    void replaceFromPanel() override;
    void closePanel() override;
    void openSettings() override;
    // A second start: opens the settings, given the focus with that start's
    // XDG activation token where it had one.
    void reopenSettings(const QString &activationToken);
    void copyToClipboard(const QString &text) override;
    void openAccessibilitySettings() override;
    void prewarmLocalModel() override;

    // This application became the active one.
    void applicationBecameActive();
    // Reads the accessibility trust and the local model's availability anew.
    void refreshAvailability();

private:
    QCoro::Task<> translateClipboardText();
    static QCoro::Task<> copyText(Clipboard *clipboard, QString text);
    void showPanelNotice(const PanelNotice &notice);
    // A replace that pasted nothing: the panel shows its result again, with
    // `message` under it, to copy or to replace once more.
    void keepResultAfterFailedReplace(const QString &message, const std::optional<RunningApplication> &source);
    void clearNoticeBesideResult();
    void replaceAfterFocusReturn(const QString &text, const std::optional<RunningApplication> &source);
    void setPanelNotice(const std::optional<PanelNotice> &notice);
    void setAccessibilityTrusted(bool trusted);
    void setLocalModelMessage(const std::optional<QString> &message);
    void setHotKeyRegistered(bool registered, bool waiting = false);
    void resetPanelModel();
    std::optional<RunningApplication> activeApplication() const;
    void removeLegacyHistory();

    PlatformServices m_services;
    SettingsStore m_settings;
    SelectionService m_selection;
    std::chrono::milliseconds m_restorePause;
    ViewContext m_views;
    bool m_accessibilityTrusted = false;
    std::optional<QString> m_localModelMessage;
    std::optional<PanelNotice> m_panelNotice;
    bool m_hotKeyRegistered = false;
    bool m_hotKeyWaiting = false;
    QString m_hotKeyTrigger;
    // A second press while a capture runs would snapshot the clipboard that
    // the first capture's copy put there, and later restore that instead of
    // the user's own contents.
    bool m_capturing = false;
    std::unique_ptr<TranslationPanelController> m_panelController;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<BusTranslateEntry> m_busEntry;
    std::unique_ptr<TranslatorModel> m_popoverModel;
    std::unique_ptr<TranslatorModel> m_panelModel;
};
