#pragma once

#include "SettingsStore.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Clipboard;
class KeyboardLayout;

// What the views and the module's helpers use of the application: its state,
// the actions they ask of it and the few platform services the helpers work
// with. The application object implements it; view tests implement doubles.
class AppInterface : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes its application object.")
    Q_PROPERTY(SettingsStore *settings READ settings CONSTANT)
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    // The empty text when the local model is usable.
    Q_PROPERTY(QString localModelMessage READ localModelMessageText NOTIFY localModelMessageChanged)
    Q_PROPERTY(bool hasLocalModelMessage READ hasLocalModelMessage NOTIFY localModelMessageChanged)
    // Whether the desktop accepted the saved shortcut; false while none is
    // registered (no shortcut, or taken by another program).
    Q_PROPERTY(bool hotKeyRegistered READ hotKeyRegistered NOTIFY hotKeyRegisteredChanged)
    // Whether the desktop has yet to answer for the shortcut.
    Q_PROPERTY(bool hotKeyWaiting READ hotKeyWaiting NOTIFY hotKeyRegisteredChanged)
    // False where the desktop takes no shortcut from programs: the user binds
    // `tralvento trigger` in its keyboard settings (manualHotKeyText). The
    // desktop's services are learnt after start, with the first answer.
    Q_PROPERTY(bool hotKeysAvailable READ hotKeysAvailable NOTIFY hotKeyRegisteredChanged)
    Q_PROPERTY(QString manualHotKeyText READ manualHotKeyText CONSTANT)
    // The keys that trigger the shortcut as the desktop writes them
    // ("Ctrl+Alt+T"); empty when it does not say.
    Q_PROPERTY(QString hotKeyTrigger READ hotKeyTrigger NOTIFY hotKeyRegisteredChanged)
    // What the panel shows in place of a translation, or beside the result
    // it keeps (panelNoticeBesideResult), if anything.
    Q_PROPERTY(bool hasPanelNotice READ hasPanelNotice NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeNeedsAccessibility READ panelNoticeNeedsAccessibility NOTIFY panelNoticeChanged)
    Q_PROPERTY(bool panelNoticeBesideResult READ panelNoticeBesideResult NOTIFY panelNoticeChanged)
    Q_PROPERTY(QString panelNoticeMessage READ panelNoticeMessage NOTIFY panelNoticeChanged)
    // Whether the panel's result can replace the selection it came from.
    Q_PROPERTY(bool panelCanReplace READ panelCanReplace NOTIFY panelCanReplaceChanged)

public:
    using QObject::QObject;

    virtual SettingsStore *settings() = 0;
    virtual bool accessibilityTrusted() const = 0;
    virtual QString localModelMessageText() const = 0;
    virtual bool hasLocalModelMessage() const = 0;
    virtual bool hotKeyRegistered() const = 0;
    virtual bool hotKeyWaiting() const { return false; }
    virtual bool hotKeysAvailable() const { return true; }
    virtual QString hotKeyTrigger() const { return {}; }
    static QString manualHotKeyText() { return QStringLiteral("Bind “tralvento trigger” to a key in your desktop’s keyboard settings."); }
    virtual bool hasPanelNotice() const = 0;
    virtual bool panelNoticeNeedsAccessibility() const = 0;
    virtual bool panelNoticeBesideResult() const = 0;
    virtual QString panelNoticeMessage() const = 0;
    virtual bool panelCanReplace() const = 0;

    // Reads the accessibility trust and the local model's availability anew.
    virtual void refreshAvailability() { }

    // Services of the platform; either may be null.
    virtual Clipboard *clipboard() const = 0;
    virtual KeyboardLayout *keyboardLayout() const = 0;

    // Re-registers the global shortcut from the settings. Returns and keeps
    // (hotKeyRegistered) whether the desktop accepted it; a desktop that
    // answers later is waited for (hotKeyWaiting), and true is returned.
    Q_INVOKABLE virtual bool registerHotKey() = 0;
    // Takes every global shortcut away (while one is being recorded).
    Q_INVOKABLE virtual void unregisterHotKeys() = 0;
    Q_INVOKABLE virtual void openSettings() = 0;
    // Turns the desktop's accessibility support on and opens its settings.
    Q_INVOKABLE virtual void openAccessibilitySettings() = 0;
    // Puts plain text on the clipboard, served for as long as we run.
    Q_INVOKABLE virtual void copyToClipboard(const QString &text) = 0;
    // Translates the clipboard's text in the panel.
    Q_INVOKABLE virtual void translateClipboard() = 0;
    // Puts the panel's result over the selection it came from.
    Q_INVOKABLE virtual void replaceFromPanel() = 0;
    Q_INVOKABLE virtual void closePanel() = 0;
    // Starts loading the local model ahead of a translation, when it is usable.
    Q_INVOKABLE virtual void prewarmLocalModel() = 0;

Q_SIGNALS:
    void accessibilityTrustedChanged();
    void localModelMessageChanged();
    void hotKeyRegisteredChanged();
    void panelNoticeChanged();
    void panelCanReplaceChanged();
};
