/*
 * Drives AppState end to end against the fake services of AppFixture: hot keys, accessibility,
 * clipboard, key events, workspace, bus and secret store. Each test builds its own Fixture with
 * the editor in front and writes any settings to the INI file before makeApp. It then acts through
 * app calls, fake signals or panel keys, and checks the panel model, the panel controller and the
 * fakes' logs. Most tests that start a translation end with waitUntilIdle, so the run ends before
 * the fixture goes away. Data-driven tests pair a _data method with the test of the same name.
 */
#include "AppFixture.h"
#include "Keyring.h"
#include "QuickTry.h"
#include "ReplaceAfterFocusReturn.h"
#include "SelectionService.h"
#include "SettingsWindowController.h"
#include "SseTestServer.h"
#include "TranslationPanelController.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Two fake applications with distinct values. Comparisons of sourceApp, activations and the active
// application tell them apart.
const RunningApplication editor { 4242, 0x400001, QStringLiteral("Editor") };
const RunningApplication browser { 4343, 0x500001, QStringLiteral("Browser") };
// Tests press this as the default translate shortcut, and refusedShortcutIsKept takes it to block
// registration.
constexpr QKeyCombination ctrlAltT(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);

// An X key code and state that stand for "the key that was pressed".
constexpr std::pair<quint32, quint32> nativeKey { 38, 0x1 };

// Records the activation token of each show instead of making a window.
class RecordingSettingsWindow : public SettingsWindowController
{
public:
    // Keeps each token in order, empty ones included, so a test can check every show without a
    // real window.
    void show(const QString &activationToken) override { shows.append(activationToken); }

    QStringList shows;
};

// Every key built here carries the same native code, so keys differ only in key, modifiers and
// characters.
PanelKey panelKey(QKeyCombination pressed, const QString &characters)
{
    PanelKey key;
    key.key = pressed.key();
    key.modifiers = pressed.keyboardModifiers();
    key.characters = characters;
    key.native = nativeKey;
    return key;
}

}

class TestAppState : public QObject
{
    Q_OBJECT

private:
    // The editor is in front unless a test says otherwise.
    struct Fixture : AppFixture
    {
        Fixture() { workspace.active = editor; }
    };

    // Writes straight to the INI file at the fixture's settings path. It has to run before
    // makeApp, because construction reads the settings. QSettings writes out when it is destroyed
    // at the end of this scope.
    static void writeSettings(const QString &path, const QList<QPair<QString, QVariant>> &values)
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const auto &[key, value] : values) {
            settings.setValue(key, value);
        }
    }

    // Up to 5 s; returns as soon as the run ends rather than at the next
    // 50 ms poll.
    static void waitUntilIdle(TranslatorModel *model)
    {
        // Each wait returns on the next isTranslatingChanged or when the remaining time runs out;
        // after 1200 ms, for example, the next wait gets 3800 ms. The loop ends when translating
        // stops or a wait times out, and the check then fails if a run is still going.
        QSignalSpy changed(model, &TranslatorModel::isTranslatingChanged);
        const QDeadlineTimer deadline(5000);
        while (model->isTranslating() && changed.wait(int(deadline.remainingTime()))) { }
        QVERIFY(!model->isTranslating());
    }

private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so the history files below are created
    // and deleted there.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void constructionStartsFromTheSettings()
    {
        Fixture fixture;
        // A stored default tone of roast has to reach both the popover model and the panel model
        // at construction.
        writeSettings(fixture.settingsPath(), { { QStringLiteral("defaultTone"), QStringLiteral("roast") } });
        // Untrusted accessibility shows in accessibilityTrusted without start() being called.
        fixture.accessibility.trusted = false;
        AppState &app = fixture.makeApp();
        QCOMPARE(app.popoverModel()->tone(), Tone::roast);
        QCOMPARE(app.panelModel()->tone(), Tone::roast);
        QCOMPARE(app.panelModel()->direction(), Direction::toHuman);
        QVERIFY(!app.accessibilityTrusted());
        QVERIFY(!app.hasPanelNotice());
        QVERIFY(!app.hasLocalModelMessage());

        // The panel's fresh view reads the tone; it never resets it.
        app.translate(QStringLiteral("Synergy"), std::nullopt, true);
        QVERIFY(app.panelController()->isVisible());
        QCOMPARE(app.panelModel()->tone(), Tone::roast);
        waitUntilIdle(app.panelModel());
    }

    void startRegistersTheShortcutAndPrewarms_data()
    {
        QTest::addColumn<QVariant>("provider");
        QTest::addColumn<QVariant>("shortcut");
        QTest::addColumn<int>("registrations");
        QTest::addColumn<int>("prewarms");

        // An invalid QVariant leaves the key unwritten. An empty QByteArray, by contrast, stores a
        // removed shortcut.
        const QVariant none;
        const QVariant defaultShortcut(QByteArrayLiteral("{\"keyCode\":17,\"modifiers\":2304}"));
        // With no provider stored, the on-device model prewarms once. The openAICompatible
        // provider never prewarms. An empty stored shortcut registers nothing but still prewarms.
        QTest::newRow("on-device, default shortcut") << none << none << 1 << 1;
        QTest::newRow("custom endpoint") << QVariant(QStringLiteral("openAICompatible")) << defaultShortcut << 1 << 0;
        QTest::newRow("no shortcut stored") << none << QVariant(QByteArray()) << 0 << 1;
    }

    void startRegistersTheShortcutAndPrewarms()
    {
        QFETCH(QVariant, provider);
        QFETCH(QVariant, shortcut);
        QFETCH(int, registrations);
        QFETCH(int, prewarms);

        Fixture fixture;
        QList<QPair<QString, QVariant>> values;
        // Only valid values are written, so rows marked none keep the setting absent.
        if (provider.isValid()) {
            values.append({ QStringLiteral("provider"), provider });
        }
        if (shortcut.isValid()) {
            values.append({ QStringLiteral("translateShortcut"), shortcut });
        }
        writeSettings(fixture.settingsPath(), values);
        AppState &app = fixture.makeApp();
        app.start();
        // The count is 0 or 1, and hotKeyRegistered must agree with it.
        QCOMPARE(fixture.hotKeys.registrations().size(), registrations);
        QCOMPARE(app.hotKeyRegistered(), registrations == 1);
        if (registrations == 1) {
            QCOMPARE(fixture.hotKeys.registrations().first().name, QStringLiteral("translate-selection"));
        }
        QCOMPARE(fixture.prewarms(), prewarms);

        // Every press prewarms again when the on-device model is chosen.
        fixture.accessibility.selectedText = QStringLiteral("Let's align");
        // Pressing needs a registration. In the on-device row the count goes from 1 to 2. In the
        // custom endpoint row 0 times 2 stays 0, which shows that presses do not prewarm there.
        if (registrations == 1) {
            QVERIFY(fixture.hotKeys.press(ctrlAltT));
            QCOMPARE(fixture.prewarms(), prewarms * 2);
            // The capture after the press finishes on a later turn of the event loop, so the check
            // polls.
            TRY_VERIFY(app.panelController()->canReplace());
            waitUntilIdle(app.panelModel());
        }
    }

    void refusedShortcutIsKept()
    {
        Fixture fixture;
        // While the combination is taken the fake refuses it, so start() leaves no registration
        // behind.
        fixture.hotKeys.takeCombination(ctrlAltT);
        AppState &app = fixture.makeApp();
        QSignalSpy changed(&app, &AppState::hotKeyRegisteredChanged);
        app.start();
        QVERIFY(!app.hotKeyRegistered());
        QVERIFY(fixture.hotKeys.registrations().isEmpty());
        // After the release, a manual registerHotKey succeeds. The spy counts exactly one change,
        // which shows that the failed start emitted none.
        fixture.hotKeys.releaseCombination(ctrlAltT);
        QVERIFY(app.registerHotKey());
        QVERIFY(app.hotKeyRegistered());
        QCOMPARE(changed.size(), 1);
        app.unregisterHotKeys();
        QVERIFY(!app.hotKeyRegistered());
        QVERIFY(fixture.hotKeys.registrations().isEmpty());
    }

    // Only the shortcut's own name opens the panel.
    void hotKeysArriveByName()
    {
        Fixture fixture;
        fixture.accessibility.selectedText = QStringLiteral("Let's align");
        AppState &app = fixture.makeApp();
        app.start();
        const int prewarms = fixture.prewarms();
        // Another name neither prewarms nor reads the selection; an empty readTimeouts means no
        // read was attempted.
        Q_EMIT fixture.hotKeys.activated(QStringLiteral("translate-clipboard"));
        QCOMPARE(fixture.prewarms(), prewarms);
        QVERIFY(fixture.accessibility.readTimeouts.isEmpty());
        // The matching name prewarms once and captures the selection into the panel.
        Q_EMIT fixture.hotKeys.activated(QStringLiteral("translate-selection"));
        QCOMPARE(fixture.prewarms(), prewarms + 1);
        TRY_VERIFY(app.panelController()->canReplace());
        QCOMPARE(app.panelModel()->input(), QStringLiteral("Let's align"));
        waitUntilIdle(app.panelModel());
    }

    // `tralvento trigger` and the bus method do what a press does.
    void busTriggerRunsTheShortcutsHandler()
    {
        Fixture fixture;
        fixture.accessibility.selectedText = QStringLiteral("Let's take this offline");
        AppState &app = fixture.makeApp();
        app.start();
        QVERIFY(app.panelModel()->input().isEmpty());
        // The bus signal alone, with no key press, fills the panel from the selection.
        Q_EMIT fixture.bus.translateSelectionRequested();
        TRY_VERIFY(app.panelController()->canReplace());
        QCOMPARE(app.panelModel()->input(), QStringLiteral("Let's take this offline"));
        waitUntilIdle(app.panelModel());
    }

    // A desktop that answers later: waiting until it does, then registered
    // or not, with the keys as it names them.
    void desktopAnswersLater_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("description");

        // Bound with a description, bound with an empty description, and refused.
        QTest::newRow("bound, with its own keys") << true << QStringLiteral("Ctrl+Alt+Y");
        QTest::newRow("bound, keys not described") << true << QString();
        QTest::newRow("refused") << false << QStringLiteral("Ctrl+Alt+Y");
    }

    void desktopAnswersLater()
    {
        QFETCH(bool, answer);
        QFETCH(QString, description);

        Fixture fixture;
        // answersLater makes the fake hold its registration answer until answer() is called.
        fixture.hotKeys.answersLater = true;
        fixture.hotKeys.description = description;
        fixture.accessibility.selectedText = QStringLiteral("Let's align");
        AppState &app = fixture.makeApp();
        QVERIFY(app.hotKeysAvailable());
        QSignalSpy changed(&app, &AppInterface::hotKeyRegisteredChanged);
        app.start();
        QVERIFY(app.hotKeyWaiting());
        QVERIFY(!app.hotKeyRegistered());
        // Entering the waiting state emits hotKeyRegisteredChanged once, even though
        // hotKeyRegistered is still false.
        QCOMPARE(changed.size(), 1);

        // The answer ends the wait and emits a second change. The trigger text is the desktop's
        // description only when bound, and an empty description stays empty.
        QVERIFY(fixture.hotKeys.answer(QStringLiteral("translate-selection"), answer));
        QVERIFY(!app.hotKeyWaiting());
        QCOMPARE(app.hotKeyRegistered(), answer);
        QCOMPARE(app.hotKeyTrigger(), answer ? description : QString());
        QCOMPARE(changed.size(), 2);
        // press succeeds only in the bound rows, and only those go on to capture.
        QCOMPARE(fixture.hotKeys.press(ctrlAltT), answer);
        if (answer) {
            TRY_VERIFY(app.panelController()->canReplace());
            waitUntilIdle(app.panelModel());
        }
    }

    // Where the desktop takes no shortcut, nothing is registered and nothing
    // is waited for; a removed shortcut is forgotten by the desktop too.
    void desktopWithoutShortcuts()
    {
        Fixture fixture;
        // With hot keys unavailable, start neither registers nor enters the waiting state.
        fixture.hotKeys.available = false;
        AppState &app = fixture.makeApp();
        app.start();
        QVERIFY(!app.hotKeysAvailable());
        QVERIFY(!app.hotKeyRegistered());
        QVERIFY(!app.hotKeyWaiting());
        QVERIFY(fixture.hotKeys.registrations().isEmpty());
    }

    void removedShortcutIsForgotten()
    {
        Fixture fixture;
        // An empty QByteArray is a stored but removed shortcut. start asks the desktop to forget
        // the translate-selection name instead of registering it.
        writeSettings(fixture.settingsPath(), { { QStringLiteral("translateShortcut"), QByteArray() } });
        AppState &app = fixture.makeApp();
        app.start();
        QCOMPARE(fixture.hotKeys.forgotten, QStringList { QStringLiteral("translate-selection") });
        QVERIFY(!app.hotKeyRegistered());
    }

    void withoutAHotKeyServiceNothingRegisters()
    {
        Fixture fixture;
        AppState::Services services = fixture.appServices();
        // With a null hot-key service and a shortcut stored, registerHotKey fails and
        // unregisterHotKeys leaves the state unchanged.
        services.hotKeys = nullptr;
        AppState &app = fixture.makeApp(services);
        app.start();
        QVERIFY(app.settings()->shortcut().has_value());
        QVERIFY(!app.registerHotKey());
        QVERIFY(!app.hotKeyRegistered());
        app.unregisterHotKeys();
        QVERIFY(!app.hotKeyRegistered());
    }

    void shortcutWithoutTrustShowsTheNotice()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // An earlier result from the browser, which the untrusted capture below has to clear.
        app.translate(QStringLiteral("earlier text"), browser, true);
        waitUntilIdle(app.panelModel());
        QVERIFY(app.panelModel()->hasResult());

        fixture.accessibility.trusted = false;
        fixture.accessibility.selectedText = QStringLiteral("never read");
        // translateSelection is a coroutine, and waitFor runs the event loop until it finishes.
        QCoro::waitFor(app.translateSelection());
        QVERIFY(app.panelNoticeNeedsAccessibility());
        QVERIFY(app.hasPanelNotice());
        QVERIFY(!app.accessibilityTrusted());
        // Input, output, error and the running state are all reset, and no read of the selection
        // was attempted.
        QVERIFY(app.panelModel()->input().isEmpty());
        QVERIFY(app.panelModel()->output().isEmpty());
        QVERIFY(!app.panelModel()->hasError());
        QVERIFY(!app.panelModel()->isTranslating());
        QVERIFY(!app.panelController()->canReplace());
        // The source is the application in front at capture time, the editor, not the browser of
        // the earlier translation.
        QCOMPARE(app.panelController()->sourceApp(), editor);
        QVERIFY(fixture.accessibility.readTimeouts.isEmpty());
    }

    // Where the desktop says whether capturing can work only some time
    // after start, a shortcut pressed before then waits for its answer.
    void shortcutWaitsForTheTrustAnswer_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("allowed") << true;
        QTest::newRow("not allowed") << false;
    }

    void shortcutWaitsForTheTrustAnswer()
    {
        QFETCH(bool, answer);
        Fixture fixture;
        fixture.accessibility.trusted = false;
        // Trust starts false and becomes laterTrust after trustDelay. translateSelection waits
        // those 50 ms for the answer instead of showing the notice at once.
        fixture.accessibility.laterTrust = answer;
        fixture.accessibility.trustDelay = std::chrono::milliseconds(50);
        fixture.accessibility.selectedText = QStringLiteral("Let's circle back");
        AppState &app = fixture.makeApp();
        QCoro::waitFor(app.translateSelection());
        QCOMPARE(app.accessibilityTrusted(), answer);
        QCOMPARE(app.panelNoticeNeedsAccessibility(), !answer);
        QCOMPARE(app.panelModel()->input(), answer ? QStringLiteral("Let's circle back") : QString());
        // Only an allowed answer reads the selection, and it reads it once.
        QCOMPARE(fixture.accessibility.readTimeouts.size(), answer ? 1 : 0);
        waitUntilIdle(app.panelModel());
    }

    void shortcutStartsFromTheDefaults()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // A tone and direction set by hand are reset to normal and toHuman by the shortcut. The
        // settings tone in constructionStartsFromTheSettings, by contrast, survives translate.
        app.panelModel()->assignTone(Tone::roast);
        app.panelModel()->setDirection(Direction::toCorporate);
        // The leading spaces and the trailing newline are trimmed from the captured input.
        fixture.accessibility.selectedText = QStringLiteral("  Let's take this offline\n");
        QCoro::waitFor(app.translateSelection());
        QCOMPARE(app.panelModel()->tone(), Tone::normal);
        QCOMPARE(app.panelModel()->direction(), Direction::toHuman);
        QCOMPARE(app.panelModel()->input(), QStringLiteral("Let's take this offline"));
        QVERIFY(app.panelController()->canReplace());
        QCOMPARE(app.panelController()->sourceApp(), editor);
        waitUntilIdle(app.panelModel());
        // The fixture's translator answers with this text throughout these tests.
        QCOMPARE(app.panelModel()->output(), QStringLiteral("Plain words."));
    }

    void failedCaptureShowsItsMessage()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // An empty selection makes the capture fail with nothingSelected. Its description becomes
        // the notice, and it is not the accessibility notice.
        fixture.accessibility.selectedText = QString();
        QCoro::waitFor(app.translateSelection());
        QVERIFY(app.hasPanelNotice());
        QVERIFY(!app.panelNoticeNeedsAccessibility());
        QCOMPARE(app.panelNoticeMessage(), SelectionService::CaptureError::nothingSelected().errorDescription());
        QVERIFY(!app.panelController()->canReplace());
        // The clipboard the copy attempt touched is the user's again.
        QVERIFY(fixture.clipboard.listedItems().isEmpty());
    }

    void translateTrimsAndClearsTheNotice()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // Whitespace-only clipboard text counts as no text and shows this message.
        fixture.clipboard.setExternalString(QStringLiteral(" \n\t"));
        app.translateClipboard();
        QVERIFY(app.hasPanelNotice());
        QCOMPARE(app.panelNoticeMessage(), QStringLiteral("The clipboard doesn’t contain any text."));

        // A new translation clears the notice and starts right away, with its input trimmed.
        app.translate(QStringLiteral("  synergy \n"), std::nullopt, true);
        QVERIFY(!app.hasPanelNotice());
        QCOMPARE(app.panelModel()->input(), QStringLiteral("synergy"));
        QVERIFY(app.panelModel()->isTranslating());
        waitUntilIdle(app.panelModel());
    }

    void clipboardTranslationCannotReplace()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        fixture.clipboard.setExternalString(QStringLiteral("\nCircle back\n"));
        // The browser in front becomes the source even though the text came from the clipboard,
        // and replacing stays off.
        fixture.workspace.active = browser;
        app.translateClipboard();
        QVERIFY(!app.hasPanelNotice());
        QCOMPARE(app.panelModel()->input(), QStringLiteral("Circle back"));
        QVERIFY(!app.panelController()->canReplace());
        QCOMPARE(app.panelController()->sourceApp(), browser);
        waitUntilIdle(app.panelModel());
    }

    // What the panel's keys ask of the application: the result over the
    // selection, or on the clipboard.
    void panelKeysReachTheApplication_data()
    {
        QTest::addColumn<PanelKey>("key");
        QTest::addColumn<bool>("canReplace");
        QTest::addColumn<bool>("pastes");
        QTest::addColumn<bool>("staysOpen");
        // Return with replacing allowed pastes and closes. Without it, Return copies and closes.
        // Ctrl+C copies and keeps the panel open.
        QTest::newRow("Return replaces") << panelKey(Qt::Key_Return, QString()) << true << true << false;
        QTest::newRow("Return copies where nothing can be replaced") << panelKey(Qt::Key_Return, QString()) << false << false << false;
        QTest::newRow("Ctrl+C copies") << panelKey(Qt::ControlModifier | Qt::Key_C, QStringLiteral("c")) << true << false << true;
    }

    void panelKeysReachTheApplication()
    {
        QFETCH(PanelKey, key);
        QFETCH(bool, canReplace);
        QFETCH(bool, pastes);
        QFETCH(bool, staysOpen);
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // The clipboard the paste has to restore.
        fixture.clipboard.setExternalString(QStringLiteral("before"));
        app.translate(QStringLiteral("Leverage"), editor, canReplace);
        waitUntilIdle(app.panelModel());

        // Each of these keys is consumed by the panel.
        QVERIFY(app.panelController()->handleKey(key));
        QCOMPARE(app.panelController()->isVisible(), staysOpen);
        if (pastes) {
            // A paste sends one keystroke and then brings the earlier clipboard back. The 3 s
            // timeout covers the asynchronous restore.
            TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.keystrokes.size(), 1, 3000);
            TRY_COMPARE_WITH_TIMEOUT(fixture.clipboard.currentString().value_or(QString()), QStringLiteral("before"), 3000);
        } else {
            // Copying leaves the result on the clipboard and sends no keystroke.
            TRY_COMPARE(fixture.clipboard.currentString().value_or(QString()), QStringLiteral("Plain words."));
            QVERIFY(fixture.keyEvents.keystrokes.isEmpty());
        }
    }

    void shortcutInThePanelReadsTheSelectionAgain()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        // The shortcut counts inside the panel only while it is registered, as the end of this
        // test shows.
        QVERIFY(app.registerHotKey());
        app.translate(QStringLiteral("Let's circle back"), editor, true);
        waitUntilIdle(app.panelModel());
        // Nothing readable: the capture posts the copy command, which must not
        // find the keyboard held by the panel.
        fixture.accessibility.selectedText = std::nullopt;
        // Records whether the keyboard was grabbed at the copy keystroke. The fake copy then puts
        // new text on the clipboard.
        std::optional<bool> grabbedAtCopy;
        fixture.keyEvents.onKeystroke = [&](QKeyCombination) {
            grabbedAtCopy = fixture.keyboardGrab.isGrabbed();
            fixture.clipboard.setExternalString(QStringLiteral("Second thoughts"));
        };

        const PanelKey key = panelKey(ctrlAltT, QStringLiteral("t"));
        // The panel passes ctrlAltT to the shortcut handler, which captures again and refills the
        // panel while it stays visible.
        QVERIFY(app.panelController()->handleKey(key));
        TRY_VERIFY_WITH_TIMEOUT(app.panelModel()->input() == QStringLiteral("Second thoughts"), 3000);
        QCOMPARE(grabbedAtCopy, std::optional(false));
        QVERIFY(app.panelController()->isVisible());
        // No native keystroke is sent on for the key.
        QVERIFY(fixture.keyEvents.nativeKeystrokes.isEmpty());
        waitUntilIdle(app.panelModel());
        // The clipboard the user had (nothing) is back.
        TRY_VERIFY_WITH_TIMEOUT(fixture.clipboard.currentString().value_or(QString()).isEmpty(), 3000);

        // Without a registered shortcut the same key is only a key.
        app.unregisterHotKeys();
        // Once unregistered, handleKey returns false and the panel stays open.
        QVERIFY(!app.panelController()->handleKey(key));
        QVERIFY(app.panelController()->isVisible());
    }

    // A panel that took the focus (Wayland) gives it back to the source
    // application in the desktop's own time: the second press copies from
    // the source once it has the focus, and not for ever from the panel.
    void shortcutInAFocusedPanelWaitsForTheSource_data()
    {
        QTest::addColumn<int>("returnsAfterMs"); // -1: never
        QTest::addColumn<bool>("copiedInTheSource");
        // Whether the panel was shown with its source application named;
        // the focus read it comes from can predate the application.
        QTest::addColumn<bool>("sourceKnown");

        // Focus returning after 50 ms, focus never returning, and focus returning to a panel shown
        // with no source named.
        QTest::newRow("focus comes back") << 50 << true << true;
        QTest::newRow("focus never comes back") << -1 << false << true;
        QTest::newRow("source unknown, focus comes back") << 50 << true << false;
    }

    void shortcutInAFocusedPanelWaitsForTheSource()
    {
        QFETCH(int, returnsAfterMs);
        QFETCH(bool, copiedInTheSource);
        QFETCH(bool, sourceKnown);

        Fixture fixture;
        const RunningApplication ourselves { 77, 0x700001, QStringLiteral("Tralvento") };
        // Our own process id lets the app tell when the panel itself, not the source, has the
        // focus.
        fixture.workspace.ownProcessId = ourselves.processId;
        AppState &app = fixture.makeApp();
        // In takesFocus mode the panel holds the focus, so a second capture has to wait for the
        // focus to return.
        app.panelController()->setFocusMode(TranslationPanelController::FocusMode::takesFocus);
        // Well past the time the focus takes to come back.
        TranslationPanelController::Durations durations;
        // A 500 ms bound against a 50 ms return leaves a wide margin in the rows where the focus
        // comes back.
        durations.focusReturn = std::chrono::milliseconds(500);
        app.panelController()->setDurations(durations);
        QVERIFY(app.registerHotKey());
        app.translate(QStringLiteral("Let's circle back"), sourceKnown ? std::optional(editor) : std::nullopt, true);
        waitUntilIdle(app.panelModel());
        // The panel now has the focus, so a copy sent at this point would copy from ourselves.
        fixture.workspace.active = ourselves;
        fixture.accessibility.selectedText = std::nullopt;
        std::optional<RunningApplication> activeAtCopy;
        fixture.keyEvents.onKeystroke = [&](QKeyCombination) {
            activeAtCopy = fixture.workspace.active;
            fixture.clipboard.setExternalString(QStringLiteral("Second thoughts"));
        };
        if (returnsAfterMs >= 0) {
            // Gives the focus back to the editor after the row's delay; the -1 row never does.
            QTimer::singleShot(returnsAfterMs, &app, [&] { fixture.workspace.active = editor; });
        }

        QElapsedTimer waited;
        waited.start();
        QVERIFY(fixture.hotKeys.press(ctrlAltT));
        TRY_VERIFY_WITH_TIMEOUT(app.panelModel()->input() == QStringLiteral("Second thoughts"), 5000);
        // With the focus back, the copy keystroke lands while the editor is in front. Otherwise it
        // lands on ourselves once the wait runs out.
        QCOMPARE(activeAtCopy, copiedInTheSource ? std::optional(editor) : std::optional(ourselves));
        if (!copiedInTheSource) {
            // Bounded: read anyway once the wait is over.
            QVERIFY(waited.elapsed() >= durations.focusReturn.count());
        }
        waitUntilIdle(app.panelModel());
    }

    void replaceNeedsAResult()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        app.translate(QStringLiteral("Leverage"), editor, true);
        waitUntilIdle(app.panelModel());
        // An error next to an earlier output blocks replacing, even though the output is not
        // empty.
        app.panelModel()->setErrorMessage(QStringLiteral("The AI endpoint returned HTTP 500."));
        QVERIFY(!app.panelModel()->output().isEmpty());
        const QStringList writesBefore = fixture.clipboard.writeLog;
        app.replaceFromPanel();
        // A fixed wait, because the check is that nothing happens, and there is nothing to poll
        // for.
        QTest::qWait(100);
        QCOMPARE(fixture.clipboard.writeLog, writesBefore);
        QVERIFY(fixture.keyEvents.keystrokes.isEmpty());
    }

    void replacePastesTheResultIntoTheSource()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        fixture.clipboard.setExternalString(QStringLiteral("the user's own clipboard"));
        app.translate(QStringLiteral("Leverage"), editor, true);
        waitUntilIdle(app.panelModel());
        // The browser is in front when replace runs, so the editor, the source, has to be
        // activated before the paste.
        fixture.workspace.active = browser;
        QString pasted;
        // Captures the clipboard at the paste keystroke, which must hold the result and not the
        // user's text.
        fixture.keyEvents.onKeystroke = [&](QKeyCombination) { pasted = fixture.clipboard.currentString().value_or(QString()); };
        app.replaceFromPanel();
        QVERIFY(!app.panelController()->isVisible());
        // The source is brought back, the result pasted, the clipboard restored.
        TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.keystrokes.size(), 1, 3000);
        QCOMPARE(pasted, QStringLiteral("Plain words."));
        // Exactly one activation, and it is of the editor.
        QCOMPARE(fixture.workspace.activations.size(), 1);
        QCOMPARE(fixture.workspace.activations.first().application, editor);
        TRY_COMPARE_WITH_TIMEOUT(fixture.clipboard.currentString().value_or(QString()), QStringLiteral("the user's own clipboard"), 3000);
    }

    void failedReplaceShowsItsMessage_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<SelectionService::ReplaceError>("error");
        QTest::addColumn<int>("pastes");
        // Slow items cannot be saved, so nothing is pasted or written. Items saved on a clipboard
        // that refuses writes expect one paste and the not-restored error.
        QTest::newRow("clipboard not saved") << false << SelectionService::ReplaceError::clipboardNotSaved() << 0;
        QTest::newRow("clipboard not put back") << true << SelectionService::ReplaceError::clipboardNotRestored() << 1;
    }

    void failedReplaceShowsItsMessage()
    {
        QFETCH(bool, saved);
        QFETCH(SelectionService::ReplaceError, error);
        QFETCH(int, pastes);

        Fixture fixture;
        // Another program's clipboard answers on a later turn.
        fixture.clipboard.answerLater = true;
        AppState &app = fixture.makeApp();
        const QList<ClipboardItem> mine { ClipboardItem { { QStringLiteral("text/html"), "<p>mine</p>" } } };
        if (saved) {
            fixture.clipboard.setExternalItems(mine);
            fixture.clipboard.refusesWrites = true;
        } else {
            fixture.clipboard.setSlowExternalItems(mine);
        }
        app.translate(QStringLiteral("Leverage"), editor, true);
        waitUntilIdle(app.panelModel());
        app.replaceFromPanel();
        // The panel hides for the attempt and comes back with the notice once the attempt fails.
        QVERIFY(!app.panelController()->isVisible());

        TRY_VERIFY_WITH_TIMEOUT(app.hasPanelNotice(), 3000);
        QCOMPARE(app.panelNoticeMessage(), error.errorDescription());
        QVERIFY(app.panelController()->isVisible());
        QCOMPARE(fixture.keyEvents.keystrokes.size(), pastes);
        // When saving failed, the clipboard was never written and still holds the user's items.
        if (!saved) {
            QVERIFY(fixture.clipboard.writeLog.isEmpty());
            QCOMPARE(fixture.clipboard.currentItems(), std::optional(mine));
        }
    }

    // A Return that pasted nothing keeps the answer, with the notice under
    // it: Ctrl+C copies it, and Return tries again, pasting once the
    // clipboard answers or the source has the focus back.
    void failedReturnKeepsTheAnswer_data()
    {
        QTest::addColumn<bool>("takesFocus");
        // Otherwise the clipboard is too slow to be saved.
        QTest::addColumn<bool>("focusStaysAway");
        QTest::addColumn<QString>("notice");
        const QString notSaved = SelectionService::ReplaceError::clipboardNotSaved().errorDescription();
        // With the keyboard grabbed or the focus taken, a slow clipboard gives the not-saved
        // notice. With the focus taken and ourselves in front, the focus-not-back notice is given.
        QTest::newRow("keyboard grabbed, clipboard not saved") << false << false << notSaved;
        QTest::newRow("focus taken, clipboard not saved") << true << false << notSaved;
        QTest::newRow("focus taken, focus not back")
            << true << true << ReplaceAfterFocusReturn::notice(ReplaceAfterFocusReturn::Outcome::focusNotBack);
    }

    void failedReturnKeepsTheAnswer()
    {
        QFETCH(bool, takesFocus);
        QFETCH(bool, focusStaysAway);
        QFETCH(QString, notice);

        Fixture fixture;
        fixture.clipboard.answerLater = true;
        const RunningApplication ourselves { 77, 0x700001, QStringLiteral("Tralvento") };
        fixture.workspace.ownProcessId = ourselves.processId;
        AppState &app = fixture.makeApp();
        if (takesFocus) {
            app.panelController()->setFocusMode(TranslationPanelController::FocusMode::takesFocus);
            TranslationPanelController::Durations durations;
            // A 300 ms focus wait bounds the focus-not-back row before its notice shows.
            durations.focusReturn = std::chrono::milliseconds(300);
            app.panelController()->setDurations(durations);
        }
        const QList<ClipboardItem> mine { ClipboardItem { { QStringLiteral("text/html"), "<p>mine</p>" } } };
        if (focusStaysAway) {
            fixture.clipboard.setExternalItems(mine);
            // We stay in front, so the focus never returns to the editor.
            fixture.workspace.active = ourselves;
        } else {
            fixture.clipboard.setSlowExternalItems(mine);
        }
        app.translate(QStringLiteral("Leverage"), editor, true);
        waitUntilIdle(app.panelModel());
        const PanelKey returnKey = panelKey(Qt::Key_Return, QString());

        QVERIFY(app.panelController()->handleKey(returnKey));
        // The failed Return keeps the panel open with its result and replace option, puts the
        // notice beside the result, and neither pastes nor changes the clipboard.
        TRY_VERIFY_WITH_TIMEOUT(app.hasPanelNotice(), 5000);
        QCOMPARE(app.panelNoticeMessage(), notice);
        QVERIFY(app.panelNoticeBesideResult());
        QVERIFY(app.panelController()->isVisible());
        QVERIFY(app.panelController()->canReplace());
        QVERIFY(app.panelModel()->hasResult());
        QCOMPARE(app.panelModel()->output(), QStringLiteral("Plain words."));
        QVERIFY(fixture.keyEvents.keystrokes.isEmpty());
        QCOMPARE(fixture.clipboard.currentItems(), std::optional(mine));

        // Ctrl+C still copies the kept answer and leaves the panel open.
        QVERIFY(app.panelController()->handleKey(panelKey(Qt::ControlModifier | Qt::Key_C, QStringLiteral("c"))));
        TRY_COMPARE(fixture.clipboard.currentString().value_or(QString()), QStringLiteral("Plain words."));
        QVERIFY(app.panelController()->isVisible());

        // The clipboard answers in time now, and the source has the focus.
        fixture.clipboard.setExternalItems(mine);
        // Both causes of failure are gone before the retry.
        fixture.workspace.active = editor;
        QString pasted;
        fixture.keyEvents.onKeystroke = [&](QKeyCombination) { pasted = fixture.clipboard.currentString().value_or(QString()); };
        QVERIFY(app.panelController()->handleKey(returnKey));
        // A new try: the notice about the last one goes.
        QVERIFY(!app.hasPanelNotice());
        TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.keystrokes.size(), 1, 5000);
        // The retry pastes with Ctrl+V while the result is on the clipboard, then restores the
        // user's items and closes the panel.
        QCOMPARE(fixture.keyEvents.keystrokes.first().key, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
        QCOMPARE(pasted, QStringLiteral("Plain words."));
        TRY_COMPARE_WITH_TIMEOUT(fixture.clipboard.currentItems(), std::optional(mine), 5000);
        QVERIFY(!app.panelController()->isVisible());
        QVERIFY(!app.hasPanelNotice());
    }

    void busTranslateRequests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("translated");
        QTest::newRow("text") << QStringLiteral("Per my last email") << true;
        // Only non-blank text is translated. Blank and empty text leave the panel empty, with no
        // source and no replacing.
        QTest::newRow("blank") << QStringLiteral(" \n ") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void busTranslateRequests()
    {
        QFETCH(QString, text);
        QFETCH(bool, translated);
        Fixture fixture;
        AppState &app = fixture.makeApp();
        app.start();
        fixture.workspace.active = browser;
        Q_EMIT fixture.bus.translateServiceRequested(text);
        // The input is compared trimmed. The browser in front becomes the source, and bus text may
        // be replaced.
        QCOMPARE(app.panelModel()->input(), translated ? text.trimmed() : QString());
        QCOMPARE(app.panelController()->canReplace(), translated);
        QCOMPARE(app.panelController()->sourceApp(), translated ? std::optional(browser) : std::nullopt);
        waitUntilIdle(app.panelModel());
    }

    // A second start opens the settings with its activation token; the
    // settings opened from our own windows need none.
    void reopenHandsTheTokenToTheSettingsWindow()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        RecordingSettingsWindow settingsWindow;
        fixture.showSettingsIn(settingsWindow);
        RecordingSettingsWindow *settings = &settingsWindow;
        app.start();
        // A panel opened before the reopen request, to show that reopening hides it.
        app.translate(QStringLiteral("Synergy"), std::nullopt, false);
        QVERIFY(app.panelController()->isVisible());

        // The bus token goes to the settings window, and the panel hides.
        Q_EMIT fixture.bus.reopenRequested(QStringLiteral("launcher-token"));
        QCOMPARE(settings->shows, QStringList { QStringLiteral("launcher-token") });
        QVERIFY(!app.panelController()->isVisible());
        // A request with no token and openSettings from inside each show with an empty token,
        // giving three shows in order.
        Q_EMIT fixture.bus.reopenRequested({});
        app.openSettings();
        QCOMPARE(settings->shows, (QStringList { QStringLiteral("launcher-token"), QString(), QString() }));
        waitUntilIdle(app.panelModel());
    }

    void becomingActiveRefreshesTrust()
    {
        Fixture fixture;
        fixture.accessibility.trusted = false;
        AppState &app = fixture.makeApp();
        QSignalSpy trusted(&app, &AppState::accessibilityTrustedChanged);
        // Trust changes between construction and activation, and the refresh picks it up with one
        // change signal.
        fixture.accessibility.trusted = true;
        // A missing local model also surfaces as a message on activation.
        fixture.localModel.setAvailability(LocalModelAvailability::noModel);
        app.applicationBecameActive();
        QVERIFY(app.accessibilityTrusted());
        QCOMPARE(trusted.size(), 1);
        QVERIFY(app.hasLocalModelMessage());
        // A second activation with unchanged trust emits nothing more.
        app.applicationBecameActive();
        QCOMPARE(trusted.size(), 1);
    }

    void legacyHistoryIsDeleted()
    {
        Fixture fixture;
        const QDir data(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        // Two history files in different folders and one other file. start deletes only the two
        // history.json files and keeps the other file and the folder.
        const QStringList files { QStringLiteral("Tralvento/history.json"), QStringLiteral("Jargon Desk/history.json"),
            QStringLiteral("Tralvento/keep.json") };
        for (const QString &file : files) {
            QVERIFY(data.mkpath(QFileInfo(data.filePath(file)).path()));
            QFile out(data.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        AppState &app = fixture.makeApp();
        app.start();
        QVERIFY(!QFile::exists(data.filePath(files[0])));
        QVERIFY(!QFile::exists(data.filePath(files[1])));
        QVERIFY(QFile::exists(data.filePath(files[2])));
        QVERIFY(data.exists(QStringLiteral("Jargon Desk")));
    }

    void secondPressDuringACaptureIsIgnored()
    {
        Fixture fixture;
        AppState &app = fixture.makeApp();
        app.start();
        // Nothing readable: each capture falls back to the copy and waits.
        fixture.accessibility.selectedText = std::nullopt;
        fixture.clipboard.setExternalString(QStringLiteral("the user's own clipboard"));
        // Each copy keystroke puts copied on the clipboard, and the count below shows that only
        // one was sent.
        fixture.keyEvents.onKeystroke = [&](QKeyCombination) { fixture.clipboard.setExternalString(QStringLiteral("copied")); };
        QVERIFY(fixture.hotKeys.press(ctrlAltT));
        // The second press arrives while the first capture is still waiting on its copy, and it is
        // ignored.
        QVERIFY(fixture.hotKeys.press(ctrlAltT));
        TRY_VERIFY_WITH_TIMEOUT(app.panelModel()->input() == QStringLiteral("copied"), 3000);
        QCOMPARE(fixture.keyEvents.keystrokes.size(), 1);
        // The user's clipboard comes back after the single capture.
        TRY_COMPARE_WITH_TIMEOUT(fixture.clipboard.currentString().value_or(QString()), QStringLiteral("the user's own clipboard"), 3000);
        waitUntilIdle(app.panelModel());
    }
    void savedKeyIsReadOnFirstNeed_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("opensSettings");
        QTest::addColumn<QStringList>("lookups");
        const QStringList once { QStringLiteral("lookup apiKey") };
        // The endpoint rows look the key up once, whether or not the settings open first. The
        // local-model row never looks it up.
        QTest::newRow("endpoint, translation") << QStringLiteral("openAICompatible") << false << once;
        QTest::newRow("endpoint, settings, then translation") << QStringLiteral("openAICompatible") << true << once;
        QTest::newRow("local model, translation") << QStringLiteral("localModel") << false << QStringList();
    }

    // The secret store is asked once, when a translation or the settings
    // need the key, and a translation started before it answers still
    // sends the key.
    void savedKeyIsReadOnFirstNeed()
    {
        QFETCH(QString, provider);
        QFETCH(bool, opensSettings);
        QFETCH(QStringList, lookups);
        Fixture fixture;
        SseTestServer server;
        QVERIFY(server.listen());
        // The server's fallback answer streams Plainly. to every request.
        server.setFallback(SseTestServer::events({ QStringLiteral("Plainly.") }));
        writeSettings(fixture.settingsPath(),
            { { QStringLiteral("provider"), provider }, { QStringLiteral("endpointURL"), server.url(QStringLiteral("/v1")) } });
        // One saved key under the keyring's service. holdAnswers keeps lookups pending until
        // releaseAnswers.
        fixture.secretStore.items.append({ Keyring::service(), QStringLiteral("apiKey"), QByteArray("sk-saved") });
        fixture.secretStore.holdAnswers = true;
        AppState &app = fixture.makeApp();
        app.start();
        // start alone does not ask the secret store.
        QVERIFY(fixture.secretStore.calls.isEmpty());

        if (opensSettings) {
            app.openSettings();
            // For an endpoint, opening the settings looks up the key; for the local model it looks
            // up nothing.
            QCOMPARE(fixture.secretStore.calls, lookups);
        }
        app.translate(QStringLiteral("synergy"), std::nullopt, true);
        // The translation waits on the pending lookup, so no request reaches the server before the
        // answer. In the settings row there is no second lookup.
        TRY_COMPARE(fixture.secretStore.calls, lookups);
        QVERIFY(server.requests().isEmpty());
        fixture.secretStore.releaseAnswers();
        waitUntilIdle(app.panelModel());
        // The second translation reuses the key read once, so the calls do not grow. Endpoints
        // send two requests and the local model sends none, each request carrying the saved key as
        // a bearer token.
        app.translate(QStringLiteral("bandwidth"), std::nullopt, true);
        waitUntilIdle(app.panelModel());
        QCOMPARE(fixture.secretStore.calls, lookups);
        const QList<SseTestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), lookups.isEmpty() ? 0 : 2);
        if (!requests.isEmpty()) {
            QCOMPARE(app.panelModel()->output(), QStringLiteral("Plainly."));
        }
        for (const SseTestServer::Request &request : requests) {
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-saved"));
        }
    }
};

// Creates the application object whose event loop the signal spies, timers and coroutines here
// rely on.
QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
