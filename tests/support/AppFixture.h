#pragma once

#include "AppState.h"
#include "BusTranslateEntry.h"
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
#include "ResidentParts.h"
#include "ScriptedLocalModel.h"
#include "SettingsWindowController.h"
#include "ViewContext.h"

#include <QCoreApplication>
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
// settings file in a folder of its own, composed as the desktop program
// composes it.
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

    // The program's parts and its bus entry, on the doubles.
    struct Composed : ResidentParts
    {
        Composed(AppFixture &fixture, const AppState::Services &services);

        BusTranslateEntry busEntry;
    };
    std::unique_ptr<Composed> composed;

    // A fake that answers later resumes its caller from the event loop: a
    // replace still restoring the clipboard as a test ends finishes while
    // the fakes are there.
    ~AppFixture()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("Tralvento.conf")); }

    void writeSetting(const QString &key, const QVariant &value) const
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Every double.
    AppState::Services appServices()
    {
        return { .accessibility = accessibility,
            .keyEvents = keyEvents,
            .localModel = *localModel.service,
            .workspace = workspace,
            .clipboard = &clipboard,
            .hotKeys = &hotKeys,
            .keyboardLayout = &keyboardLayout };
    }

    // Short pauses for the capture and the paste; tst_selectionservice runs
    // the program's own.
    static SelectionService::Pauses quickPauses()
    {
        using namespace std::chrono_literals;
        return { 5ms, 4ms, 40ms, 60ms };
    }

    // A new application in place of the one made before.
    AppState &makeApp() { return makeApp(appServices()); }
    AppState &makeApp(const AppState::Services &services)
    {
        composed.reset();
        composed = std::make_unique<Composed>(*this, services);
        return composed->state;
    }

    AppState *app() const { return composed ? &composed->state : nullptr; }
    ViewContext &views() { return composed->views; }

    // Shows the settings in `window`, as the program does in its own.
    void showSettingsIn(SettingsWindowController &window)
    {
        QObject::connect(&composed->state, &AppState::settingsRequested, &window, &SettingsWindowController::show);
    }

    int prewarms() const { return localModel.prewarms(); }
};

inline AppFixture::Composed::Composed(AppFixture &fixture, const AppState::Services &services)
    : ResidentParts(fixture.settingsPath(),
        { .secretStore = &fixture.secretStore,
            .autostart = &fixture.autostart,
            .appearance = &fixture.appearance,
            .localModel = fixture.localModel.service,
            .selection = { .accessibility = &fixture.accessibility,
                .clipboard = &fixture.clipboard,
                .keyEvents = &fixture.keyEvents,
                .workspace = &fixture.workspace },
            .app = services,
            .panel = { .keyEvents = fixture.keyEvents,
                .workspace = fixture.workspace,
                .keyboardGrab = &fixture.keyboardGrab,
                .buttonPresses = &fixture.buttonPresses,
                .activations = &fixture.activations,
                .keyboardLayout = &fixture.keyboardLayout } },
        quickPauses())
    , busEntry(state)
{
    state.setSelectionPauses(quickPauses());
    busEntry.attach(&fixture.bus);
}
