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
#include "FakeKeyboardLayout.h"
#include "FakeSecretStore.h"
#include "FakeSessionBusService.h"
#include "FakeWorkspace.h"
#include "PlatformServices.h"
#include "ScriptedLocalModel.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A keyboard whose letter keys type their letters.
class LetterLayout : public FakeKeyboardLayout
{
public:
    LetterLayout()
    {
        for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key) {
            setCharacter(Qt::Key(key), QChar(u'a' + (key - Qt::Key_A)));
        }
    }
};

// The real application object over doubles of the whole platform, with its
// settings file in a folder of its own.
struct AppFixture
{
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
    ScriptedLocalModel localModel;
    LetterLayout keyboardLayout;
    FakeHotKeyBackend hotKeys;
    QTemporaryDir folder;
    std::unique_ptr<AppState> app;

    ~AppFixture() { app.reset(); }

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
        services.hotKeys = &hotKeys;
        services.keyboardGrab = &keyboardGrab;
        services.keyboardLayout = &keyboardLayout;
        services.keyEvents = &keyEvents;
        services.localModel = localModel.service;
        services.secretStore = &secretStore;
        services.sessionBus = &bus;
        services.workspace = &workspace;
        return services;
    }

    // Short pauses for the capture and the paste; tst_selectionservice runs
    // the program's own.
    static SelectionService::Pauses quickPauses()
    {
        using namespace std::chrono_literals;
        return { 5ms, 4ms, 40ms, 60ms };
    }

    AppState &makeApp()
    {
        app = std::make_unique<AppState>(services(), settingsPath());
        app->setSelectionPauses(quickPauses());
        return *app;
    }

    int prewarms() const { return localModel.prewarms(); }
};
