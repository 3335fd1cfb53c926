#pragma once

#include "AppState.h"
#include "FakeAccessibility.h"
#include "FakeActivationMonitor.h"
#include "FakeAutostartService.h"
#include "FakeButtonPressMonitor.h"
#include "FakeClipboard.h"
#include "FakeDesktopAppearance.h"
#include "FakeHotKeyBackend.h"
#include "FakeKeyEvents.h"
#include "FakeKeyboardGrab.h"
#include "FakeSecretStore.h"
#include "FakeSessionBusService.h"
#include "FakeWorkspace.h"
#include "HotKeyManager.h"
#include "KeyboardLayout.h"
#include "PlatformServices.h"
#include "ScriptedOnDeviceModel.h"

#include <QHash>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The letter keys of a US layout.
class LetterLayout : public KeyboardLayout
{
public:
    std::optional<QString> characterForKeyCode(quint32 keyCode) override
    {
        static const QHash<quint32, QString> letters {
            { 0, QStringLiteral("a") },
            { 1, QStringLiteral("s") },
            { 2, QStringLiteral("d") },
            { 3, QStringLiteral("f") },
            { 4, QStringLiteral("h") },
            { 5, QStringLiteral("g") },
            { 6, QStringLiteral("z") },
            { 7, QStringLiteral("x") },
            { 8, QStringLiteral("c") },
            { 9, QStringLiteral("v") },
            { 11, QStringLiteral("b") },
            { 12, QStringLiteral("q") },
            { 13, QStringLiteral("w") },
            { 14, QStringLiteral("e") },
            { 15, QStringLiteral("r") },
            { 16, QStringLiteral("y") },
            { 17, QStringLiteral("t") },
            { 31, QStringLiteral("o") },
            { 32, QStringLiteral("u") },
            { 34, QStringLiteral("i") },
            { 35, QStringLiteral("p") },
            { 37, QStringLiteral("l") },
            { 38, QStringLiteral("j") },
            { 40, QStringLiteral("k") },
            { 45, QStringLiteral("n") },
            { 46, QStringLiteral("m") },
        };
        const auto letter = letters.constFind(keyCode);
        return letter == letters.constEnd() ? std::nullopt : std::optional(*letter);
    }
};

// The real application object over doubles of the whole platform, with its
// settings file in a folder of its own. The hot-key registry outlives the
// fixtures: the process-wide hot-key manager installs its handler once.
struct AppFixture
{
    static FakeHotKeyBackend &hotKeys()
    {
        static FakeHotKeyBackend backend;
        return backend;
    }

    FakeAccessibility accessibility;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    FakeKeyEvents keyEvents;
    FakeSecretStore secretStore;
    FakeAutostartService autostart;
    FakeKeyboardGrab keyboardGrab;
    FakeButtonPressMonitor buttonPresses;
    FakeActivationMonitor activations;
    FakeDesktopAppearance appearance;
    FakeSessionBusService bus;
    ScriptedOnDeviceModel onDeviceModel;
    LetterLayout keyboardLayout;
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;

    AppFixture()
    {
        onDeviceModel.script
            = { ScriptedOnDeviceModel::Step::snapshot(QStringLiteral("Plain words.")), ScriptedOnDeviceModel::Step::finish() };
    }

    ~AppFixture()
    {
        app.reset();
        HotKeyManager::shared().unregisterAll(&hotKeys());
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("Tralvento.conf")); }

    void writeSetting(const QString &key, const QVariant &value) const
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Every double.
    PlatformServices services()
    {
        PlatformServices services;
        services.accessibility = &accessibility;
        services.activations = &activations;
        services.appearance = &appearance;
        services.autostart = &autostart;
        services.buttonPresses = &buttonPresses;
        services.clipboard = &clipboard;
        services.hotKeys = &hotKeys();
        services.keyboardGrab = &keyboardGrab;
        services.keyboardLayout = &keyboardLayout;
        services.keyEvents = &keyEvents;
        services.onDeviceModel = &onDeviceModel;
        services.secretStore = &secretStore;
        services.sessionBus = &bus;
        services.workspace = &workspace;
        return services;
    }

    AppState &makeApp()
    {
        app = std::make_unique<AppState>(services(), settingsPath());
        return *app;
    }

    int prewarms() const
    {
        int count = 0;
        for (const auto &session : onDeviceModel.sessions) {
            count += session->prewarmCount;
        }
        return count;
    }
};
