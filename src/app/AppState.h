#pragma once

#include "AppInterface.h"
#include "BusRequests.h"
#include "PanelNotice.h"
#include "SelectionService.h"
#include "SettingsStore.h"
#include "TranslationPanelController.h"
#include "TranslatorModel.h"
#include "Workspace.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

class Accessibility;
class Clipboard;
class HotKeyBackend;
class KeyEvents;
class LocalModelService;

// The one application object: every way into the panel ends here. The
// composition root makes what it works with (the settings, both translator
// models, the selection service, the panel's controller) and the windows
// and the D-Bus entry that call it; main thread only.
class AppState : public AppInterface, public BusRequests
{
    Q_OBJECT
    Q_PROPERTY(TranslatorModel *popoverModel READ popoverModel CONSTANT)
    Q_PROPERTY(TranslatorModel *panelModel READ panelModel CONSTANT)

public:
    // The name the global shortcut is registered under.
    static constexpr QLatin1StringView translateSelectionHotKey { "translate-selection" };
    // How long after start the panel's view is compiled.
    static constexpr std::chrono::milliseconds viewPreparationDelay { 1000 };

    // What it uses of the platform; none is owned.
    struct Services
    {
        Accessibility &accessibility;
        KeyEvents &keyEvents;
        LocalModelService &localModel;
        Workspace &workspace;
        // Null where the root has none.
        Clipboard *clipboard = nullptr;
        HotKeyBackend *hotKeys = nullptr;
        KeyboardLayout *keyboardLayout = nullptr;
    };

    // What it works with, made before it; none is owned.
    struct Parts
    {
        SettingsStore &settings;
        SelectionService &selection;
        TranslatorModel &popoverModel;
        TranslatorModel &panelModel;
    };

    AppState(const Services &services, const Parts &parts, QObject *parent = nullptr);

    // The panel's controller, made after this object (its views refer to
    // it) and so gone before it. Once, before anything else is asked.
    void attachPanel(TranslationPanelController &panel);

    SettingsStore *settings() override { return &m_settings; }
    TranslatorModel *popoverModel() { return &m_popoverModel; }
    TranslatorModel *panelModel() { return &m_panelModel; }
    TranslationPanelController *panelController() { return m_panelController; }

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

    // The pauses of the capture and the paste, the latter's also when the
    // panel replaces after the focus came back; tests pass shorter ones.
    void setSelectionPauses(const SelectionService::Pauses &pauses);

    // Registers the shortcut, prewarms the local model when it is chosen,
    // deletes old history files and starts watching for this application
    // becoming active. Once.
    void start();

    bool registerHotKey() override;
    void unregisterHotKeys() override;

    // What the global shortcut does: reads the front application's selection
    // and translates it in the panel.
    void handleHotKey() override;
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
    void translateHandedText(const QString &text) override;
    void translateClipboard() override;
    void replaceFromPanel() override;
    void closePanel() override;
    void openSettings() override;
    void reopenSettings(const QString &activationToken) override;
    void copyToClipboard(const QString &text) override;
    void openAccessibilitySettings() override;
    void prewarmLocalModel() override;

    // This application became the active one.
    void applicationBecameActive();
    void refreshAvailability() override;

Q_SIGNALS:
    // The settings window is to be shown, with `activationToken` where the
    // desktop gave one.
    void settingsRequested(const QString &activationToken);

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

    Services m_services;
    SettingsStore &m_settings;
    SelectionService &m_selection;
    TranslatorModel &m_popoverModel;
    TranslatorModel &m_panelModel;
    TranslationPanelController *m_panelController = nullptr;
    std::chrono::milliseconds m_restorePause;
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
};
