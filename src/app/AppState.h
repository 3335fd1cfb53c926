#pragma once

#include "AppServices.h"
#include "KeyboardLayout.h"
#include "PanelNotice.h"
#include "SettingsStore.h"
#include "TranslationPanelController.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"
#include "Workspace.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class Clipboard;
class QQmlEngine;
class ServiceProvider;
class SettingsWindowController;

// The one application object: owns the settings, both translator models,
// the panel's and the settings window's controllers and the Services entry,
// and every way into the panel ends here. Created once by the composition
// root; main thread only.
class AppState : public QObject, public TranslatorModelOwner
{
    Q_OBJECT
    Q_PROPERTY(SettingsStore *settings READ settings CONSTANT)
    Q_PROPERTY(TranslatorModel *popoverModel READ popoverModel CONSTANT)
    Q_PROPERTY(TranslatorModel *panelModel READ panelModel CONSTANT)
    Q_PROPERTY(TranslationPanelController *panelController READ panelController CONSTANT)
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    // The empty text when the on-device model is usable.
    Q_PROPERTY(QString appleModelMessage READ appleModelMessageText NOTIFY appleModelMessageChanged)
    Q_PROPERTY(bool hasAppleModelMessage READ hasAppleModelMessage NOTIFY appleModelMessageChanged)
    Q_PROPERTY(bool hasPanelNotice READ hasPanelNotice NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeNeedsAccessibility READ panelNoticeNeedsAccessibility NOTIFY panelNoticeChanged)
    Q_PROPERTY(QString panelNoticeMessage READ panelNoticeMessage NOTIFY panelNoticeChanged)
    // Whether the desktop accepted the saved shortcut; false while none is
    // registered (no shortcut, or taken by another program).
    Q_PROPERTY(bool hotKeyRegistered READ hotKeyRegistered NOTIFY hotKeyRegisteredChanged)
    Q_PROPERTY(KeyboardLayout *keyboardLayout READ keyboardLayout CONSTANT)

public:
    // The name the global shortcut is registered under.
    static constexpr QLatin1StringView translateSelectionHotKey { "translate-selection" };

    explicit AppState(
        const AppServices &services, const QString &settingsPath = SettingsStore::defaultSettingsPath(), QObject *parent = nullptr);
    ~AppState() override;

    SettingsStore *settings() { return &m_settings; }
    TranslatorModel *popoverModel() { return m_popoverModel.get(); }
    TranslatorModel *panelModel() { return m_panelModel.get(); }
    TranslationPanelController *panelController() { return m_panelController.get(); }
    SettingsWindowController *settingsWindow() { return m_settingsWindow.get(); }
    const AppServices &services() const { return m_services; }

    bool accessibilityTrusted() const { return m_accessibilityTrusted; }
    std::optional<QString> appleModelMessage() const { return m_appleModelMessage; }
    QString appleModelMessageText() const { return m_appleModelMessage.value_or(QString()); }
    bool hasAppleModelMessage() const { return m_appleModelMessage.has_value(); }
    std::optional<PanelNotice> panelNotice() const { return m_panelNotice; }
    bool hasPanelNotice() const { return m_panelNotice.has_value(); }
    bool panelNoticeNeedsAccessibility() const { return m_panelNotice && m_panelNotice->kind() == PanelNotice::Kind::needsAccessibility; }
    QString panelNoticeMessage() const { return m_panelNotice ? m_panelNotice->text() : QString(); }
    bool hotKeyRegistered() const { return m_hotKeyRegistered; }
    KeyboardLayout *keyboardLayout() const { return m_services.keyboardLayout; }

    // The engine every window's view is created in; made on first use.
    QQmlEngine *qmlEngine();

    // Installs the settings window; the application object owns it.
    void setSettingsWindow(std::unique_ptr<SettingsWindowController> window);

    // Registers the shortcut and the Services entry, prewarms the on-device
    // model when it is chosen, deletes old history files and starts watching
    // for this application becoming active. Once.
    void start();

    std::unique_ptr<TranslationProvider> makeProvider() override;

    // Re-registers the global shortcut from the settings. Returns and keeps
    // (hotKeyRegistered) whether the desktop accepted it.
    Q_INVOKABLE bool registerHotKey();
    // Takes every global shortcut away (while one is being recorded).
    Q_INVOKABLE void unregisterHotKeys();

    // What the global shortcut does: reads the front application's selection
    // and translates it in the panel.
    void handleHotKey();
    // Reads the front application's selection and translates it in the panel.
    QCoro::Task<> translateSelection();
    // Shows the panel and translates `text` in it.
    void translate(const QString &text, const std::optional<RunningApplication> &sourceApp, bool canReplace);
    Q_INVOKABLE void translateClipboard();
    // Puts the panel's result over the selection of the application it came from.
    Q_INVOKABLE void replaceFromPanel();
    Q_INVOKABLE void openSettings();
    // Puts plain text on the clipboard, served for as long as we run.
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // Turns the desktop's accessibility support on and opens its settings.
    Q_INVOKABLE void openAccessibilitySettings();

    // This application became the active one.
    void applicationBecameActive();
    // Reads the accessibility trust and the on-device model's availability anew.
    void refreshAvailability();

Q_SIGNALS:
    void accessibilityTrustedChanged();
    void appleModelMessageChanged();
    void panelNoticeChanged();
    void hotKeyRegisteredChanged();

private:
    QCoro::Task<> translateClipboardText();
    static QCoro::Task<> copyText(Clipboard *clipboard, QString text);
    void showPanelNotice(const PanelNotice &notice);
    void replaceAfterFocusReturn(const QString &text, const std::optional<RunningApplication> &source);
    void setPanelNotice(const std::optional<PanelNotice> &notice);
    void setAccessibilityTrusted(bool trusted);
    void setAppleModelMessage(const std::optional<QString> &message);
    void setHotKeyRegistered(bool registered);
    void resetPanelModel();
    std::optional<RunningApplication> frontmostApplication() const;
    void removeLegacyHistory();

    AppServices m_services;
    SettingsStore m_settings;
    bool m_accessibilityTrusted = false;
    std::optional<QString> m_appleModelMessage;
    std::optional<PanelNotice> m_panelNotice;
    bool m_hotKeyRegistered = false;
    // A second press while a capture runs would snapshot the clipboard that
    // the first capture's copy put there, and later restore that instead of
    // the user's own contents.
    bool m_capturing = false;
    std::unique_ptr<QQmlEngine> m_qmlEngine;
    std::unique_ptr<TranslationPanelController> m_panelController;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<ServiceProvider> m_serviceProvider;
    std::unique_ptr<TranslatorModel> m_popoverModel;
    std::unique_ptr<TranslatorModel> m_panelModel;
};
