/*
 * Qt Test cases for TranslationPanelController, the floating panel that shows a TranslatorModel's
 * output over another application. Each case builds a Fixture whose doubles stand in for the
 * keyboard grab, the click and activation monitors, key injection, the workspace's focus and the
 * desktop appearance. The case then drives the controller through show, handleKey,
 * handleKeyRelease and close, and reads back what the doubles recorded. Table-driven cases pair a
 * _data slot, which names the columns and rows, with a body that fetches them. Timing rests on the
 * shared short durations and on TRY_ macros that poll until a condition holds or a limit runs out.
 */
#include "FakeActivationMonitor.h"
#include "FakeButtonPressMonitor.h"
#include "FakeDesktopAppearance.h"
#include "FakeKeyEvents.h"
#include "FakeKeyboardGrab.h"
#include "FakeKeyboardLayout.h"
#include "FakeWorkspace.h"
#include "FloatingPanel.h"
#include "PanelAppDouble.h"
#include "QuickTry.h"
#include "ScriptedProvider.h"
#include "SettingsStore.h"
#include "TranslationPanelController.h"
#include "TranslatorModel.h"
#include "ViewContext.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Two distinct running applications, each built from a process id, a second number and a name.
// editor is the source that most shows are made over; browser stands for a third application
// taking the focus.
const RunningApplication editor { 4242, 0x400001, QStringLiteral("Editor") };
const RunningApplication browser { 4343, 0x500001, QStringLiteral("Browser") };

using Screen = TranslationPanelController::Screen;

// An X key code and state that stand for "the key that was pressed".
constexpr std::pair<quint32, quint32> nativeKey { 38, 0x1 };

// Short enough to keep the tests quick, long enough for a loaded machine to
// do what each step in between asks.
constexpr TranslationPanelController::Durations durations {
    .retype = std::chrono::milliseconds(10), .focusReturn = std::chrono::milliseconds(500), .release = std::chrono::milliseconds(300)
};

// The workspace double, also telling how each wait for the focus ended.
class EndingWorkspace : public FakeWorkspace
{
public:
    // Lets the base double do the waiting, then records the limit and the outcome. The entry is
    // appended only after the co_await resumes, so ended grows only once a wait has finished. That
    // lets the cases poll it to see a wait run out.
    QCoro::Task<bool> waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout) override
    {
        QCoro::Task<bool> waiting = FakeWorkspace::waitUntilActive(application, timeout);
        const bool arrived = co_await std::move(waiting);
        ended.append({ timeout, arrived });
        co_return arrived;
    }

    // The limit each wait was given, and whether the focus arrived in it.
    QList<std::pair<std::chrono::milliseconds, bool>> ended;
};

}

// Each private slot is one test case run by QTEST_MAIN; a slot named X_data supplies the rows for
// the slot X.
class TestPanelController : public QObject
{
    Q_OBJECT

private:
    // The panel controller over doubles of the platform and the
    // application, showing a model whose runs play scripted answers.
    struct Fixture
    {
        // Members are built in declaration order, so each one used by a later initializer must
        // stay declared above it: folder by settings, settings by app, owner by model, appearance
        // by views, and every double by services(). They are destroyed in reverse, controller
        // first.
        FakeKeyboardGrab keyboardGrab;
        FakeButtonPressMonitor buttonPresses;
        FakeActivationMonitor activations;
        FakeKeyEvents keyEvents;
        EndingWorkspace workspace;
        FakeDesktopAppearance appearance;
        QTemporaryDir folder;
        SettingsStore settings { folder.filePath(QStringLiteral("Tralvento.conf")) };
        PanelAppDouble app { &settings };
        ScriptedOwner owner;
        TranslatorModel model { owner, Tone::normal, Direction::toHuman };
        ViewContext views { &appearance };
        // Built last, so every double that services() hands out already exists.
        TranslationPanelController controller { services(), views, &app };

        // Every case starts with the short shared durations; a case may replace them afterwards,
        // as typeThroughAfterFocusReturn does.
        Fixture() { controller.setDurations(durations); }

        TranslationPanelController::Services services()
        {
            // keyEvents and workspace are passed by name, the grab and both monitors by address.
            return { .keyEvents = keyEvents,
                .workspace = workspace,
                .keyboardGrab = &keyboardGrab,
                .buttonPresses = &buttonPresses,
                .activations = &activations };
        }

        // panel().panel() in the cases is the FloatingPanel window the controller made.
        TranslationPanelController &panel() { return controller; }

        // The panel showing a finished translation, "Plain words.", or one
        // still waiting for its first words.
        void showTranslation(bool canReplace, bool finished = true)
        {
            // Each call queues one script for the next provider run. The finished one yields the
            // words and then finishes. The other only finishes, with a large argument, so the
            // model has no result while the case runs; keyTable relies on this for its no-result
            // rows.
            owner.scripts.append(finished ? Script { ScriptStep::yield(0, QStringLiteral("Plain words.")), ScriptStep::finish(0) }
                                          : Script { ScriptStep::finish(3600000) });
            // The count before the run, so the check below proves that translate(false) started
            // exactly one run.
            const int runs = owner.makeProviderCalls;
            model.setInput(QStringLiteral("Let's circle back"));
            // Shown before translate, so the output arrives while the panel is on screen and the
            // panel has to follow the model.
            controller.show(&model, editor, canReplace);
            model.translate(false);
            QCOMPARE(owner.makeProviderCalls, runs + 1);
            if (finished) {
                // Polled, because the scripted run finishes asynchronously.
                TRY_VERIFY(!model.isTranslating());
                QCOMPARE(model.output(), QStringLiteral("Plain words."));
            }
            QVERIFY(controller.isVisible());
        }
    };

private Q_SLOTS:
    // The expected frames are consistent with the panel centred across the available area, its top
    // at a fixed share of the available height whatever the panel's height. On the laptop, x =
    // (1440 - 460) / 2 = 490 and the top is 140 of 875. On the external screen, x = 1440 + (2560 -
    // 460) / 2 = 2490 and the top is 32 + 225, where 225 of 1408 is the same share. Heights of
    // 120, 200 and 900 all leave the top unchanged.
    void initialFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QList<Screen>>("screens");
        QTest::addColumn<QRect>("frame");

        // Each Screen is its full geometry followed by its available geometry; the external screen
        // sits right of the laptop with 32 pixels taken off its top.
        const Screen laptop { QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 875) };
        const Screen external { QRect(1440, 0, 2560, 1440), QRect(1440, 32, 2560, 1408) };
        QTest::newRow("the example screen") << QSize(460, 120) << QPoint(700, 400) << QList { laptop } << QRect(490, 140, 460, 120);
        QTest::newRow("a second screen") << QSize(460, 200) << QPoint(2000, 900) << QList { laptop, external }
                                         << QRect(2490, 257, 460, 200);
        // A pointer on no screen falls to the first screen in the list, giving the laptop's frame.
        QTest::newRow("pointer outside every screen: the primary")
            << QSize(460, 120) << QPoint(-50, -50) << QList { laptop, external } << QRect(490, 140, 460, 120);
        // x = 1440 is the external screen's left column, which QRect counts as inside that screen,
        // so the external screen is chosen.
        QTest::newRow("left edge belongs to the screen")
            << QSize(460, 120) << QPoint(1440, 10) << QList { laptop, external } << QRect(2490, 257, 460, 120);
        // 900 is taller than the laptop's 875 available pixels, yet the top stays at 140 and the
        // full height is kept.
        QTest::newRow("taller than the screen: not clamped")
            << QSize(460, 900) << QPoint(1, 1) << QList { laptop } << QRect(490, 140, 460, 900);
        // With an empty list the frame is just the size, placed at the origin.
        QTest::newRow("no screen at all") << QSize(460, 120) << QPoint(5, 5) << QList<Screen>() << QRect(0, 0, 460, 120);
    }

    void initialFrame()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, pointer);
        QFETCH(QList<Screen>, screens);
        QFETCH(QRect, frame);
        // Called on the class itself, so placing is checked without any window or fixture.
        QCOMPARE(TranslationPanelController::initialFrame(size, pointer, screens, 0), frame);
    }

    // The unfinished translation is shown so the case can set the output itself and watch the
    // window grow.
    void showPlacesAndGrowsDownward()
    {
        Fixture fixture;
        fixture.showTranslation(true, false);
        FloatingPanel *window = fixture.panel().panel();
        QVERIFY(window);
        // 460 and 120 match the width and the smallest height used in the initialFrame rows.
        QCOMPARE(window->width(), 460);
        QVERIFY(window->height() >= 120);
        // anchoredTop holds the top the window was placed at, which the later growth must keep.
        QVERIFY(window->anchoredTop().has_value());
        const int top = window->geometry().top();
        QCOMPARE(*window->anchoredTop(), top);

        // A long answer makes the panel taller; its top stays.
        const int before = window->height();
        // Forty repeats make the output wrap over many lines; TRY_VERIFY2 polls and, on failure,
        // prints the window and content heights.
        fixture.model.setOutput(QString(QStringLiteral("A much longer answer than before. ")).repeated(40));
        TRY_VERIFY2(window->height() > before + 100,
            qPrintable(u"window %1, content %2"_s.arg(window->height()).arg(window->content()->implicitHeight())));
        QCOMPARE(window->geometry().top(), top);
        // Frames held while the window grew are drawn, and so are later ones.
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        // The spy was made after the growth, so it counts only frames drawn from this change on.
        fixture.model.setOutput(QString(QStringLiteral("A much longer answer than before! ")).repeated(40));
        TRY_VERIFY(drawn.count() > 0);

        // The keyboard is taken without activating anything.
        QCOMPARE(fixture.keyboardGrab.grabbedWindow(), std::optional<quint64>(window->winId()));
        // Closing hides the window, lets go of the keyboard and forgets the anchored top, so the
        // next show places the panel afresh.
        fixture.panel().close();
        QVERIFY(!window->isVisible());
        QVERIFY(!fixture.keyboardGrab.isGrabbed());
        QVERIFY(!window->anchoredTop());
    }

    // A view made ahead goes on screen at the next show, having followed
    // the model meanwhile; the show after that makes a fresh one.
    void viewMadeAheadIsUsedOnce()
    {
        Fixture fixture;
        // The view may be built after this call returns, so TRY_VERIFY waits for both the window
        // and its content item.
        fixture.panel().prepareView(&fixture.model);
        TRY_VERIFY(fixture.panel().panel() && fixture.panel().panel()->content());
        FloatingPanel *window = fixture.panel().panel();
        // A QPointer turns null when the item is deleted; the end of the case uses this to see the
        // prepared view dropped.
        const QPointer<QQuickItem> prepared = window->content();
        QVERIFY(!window->isVisible());

        fixture.showTranslation(true);
        // The same item is on screen, and its output text equals the model's, so it kept following
        // the model while hidden.
        QCOMPARE(window->content(), prepared.data());
        const auto *output = prepared->findChild<QQuickItem *>(u"output"_s);
        QVERIFY(output);
        QVERIFY(!fixture.model.output().isEmpty());
        QCOMPARE(output->property("text").toString(), fixture.model.output());

        // After a close, the next show makes a new content item and deletes the prepared one,
        // possibly later, hence the polling.
        fixture.panel().close();
        fixture.showTranslation(true);
        TRY_VERIFY(prepared.isNull());
        QVERIFY(window->content());
    }

    void secondShowKeepsOneSetOfMonitors()
    {
        Fixture fixture;
        fixture.showTranslation(true);
        // The second show comes while the panel is already open. One press afterwards is expected
        // to give a single visibleChanged and leave both monitors stopped.
        fixture.showTranslation(false);
        QVERIFY(fixture.buttonPresses.isStarted());
        QVERIFY(fixture.activations.isStarted());
        QSignalSpy visible(&fixture.panel(), &TranslationPanelController::visibleChanged);
        // The press at (5, 5) is expected to land outside the panel and close it.
        QVERIFY(fixture.buttonPresses.press(QPoint(5, 5)));
        QCOMPARE(visible.size(), 1);
        QVERIFY(!fixture.panel().isVisible());
        QVERIFY(!fixture.buttonPresses.isStarted());
        QVERIFY(!fixture.activations.isStarted());
    }

    // Rows pair an event with whether the panel was shown over a source. Clicks outside and
    // activations of a third application close the panel, while the source, this process or a
    // click in the panel's own area keep it open. An activation of no application closes the panel
    // only when there was a source, as the last two rows show.
    void outsideClicksAndActivations_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("hasSource");
        QTest::addColumn<bool>("closes");
        QTest::newRow("click outside") << QStringLiteral("click outside") << true << true;
        QTest::newRow("click inside") << QStringLiteral("click inside") << true << false;
        QTest::newRow("source activated") << QStringLiteral("activate source") << true << false;
        QTest::newRow("third application activated") << QStringLiteral("activate browser") << true << true;
        QTest::newRow("this application activated") << QStringLiteral("activate self") << true << false;
        QTest::newRow("no source, another application") << QStringLiteral("activate browser") << false << true;
        QTest::newRow("activation without an application") << QStringLiteral("activate nothing") << false << false;
        QTest::newRow("source, then a window of no application") << QStringLiteral("activate nothing") << true << true;
    }

    void outsideClicksAndActivations()
    {
        QFETCH(QString, event);
        QFETCH(bool, hasSource);
        QFETCH(bool, closes);
        Fixture fixture;
        fixture.model.setInput(QStringLiteral("Synergy"));
        // editor is the source only when the row asks for one; replacing is allowed in every row.
        fixture.panel().show(&fixture.model, hasSource ? std::optional(editor) : std::nullopt, true);
        QVERIFY(fixture.panel().isVisible());
        const QRect frame = fixture.panel().panel()->geometry();
        // frame.bottomRight() + (20, 20) lies outside the panel; frame.center() lies inside it.
        if (event == QLatin1String("click outside")) {
            fixture.buttonPresses.press(frame.bottomRight() + QPoint(20, 20));
        } else if (event == QLatin1String("click inside")) {
            fixture.buttonPresses.press(frame.center());
        } else if (event == QLatin1String("activate source")) {
            fixture.activations.activate(editor);
        } else if (event == QLatin1String("activate browser")) {
            fixture.activations.activate(browser);
        } else if (event == QLatin1String("activate self")) {
            // Only the process id is taken from this process; that is what makes the activation
            // count as our own.
            fixture.activations.activate(RunningApplication { QCoreApplication::applicationPid(), 1, QStringLiteral("tralvento") });
        } else {
            fixture.activations.activate(std::nullopt);
        }
        // In every row the grab is held just when the panel is still visible.
        QCOMPARE(fixture.panel().isVisible(), !closes);
        QCOMPARE(fixture.keyboardGrab.isGrabbed(), !closes);
    }

    // A refused grab is retried; when the tries keep failing, the panel becomes a window that
    // takes the focus instead.
    void refusedGrabFallsBackToFocus()
    {
        Fixture fixture;
        // So many refusals that no attempt succeeds during the case.
        fixture.keyboardGrab.refusals = 1000;
        fixture.showTranslation(true);
        // The fallback shows as Qt::WindowDoesNotAcceptFocus being cleared on the panel window;
        // the limit of 1000 ms allows for the retries.
        TRY_VERIFY_WITH_TIMEOUT(fixture.panel().panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == false, 1000);
        QVERIFY(fixture.keyboardGrab.attempts.size() > 1);
        QVERIFY(!fixture.keyboardGrab.isGrabbed());

        // A grab that succeeds on a retry.
        fixture.panel().close();
        // Two refusals and then a success, so the third attempt grabs and attempts counts 3.
        // Clearing attempts first keeps the earlier show's tries out of the count.
        fixture.keyboardGrab.refusals = 2;
        fixture.keyboardGrab.attempts.clear();
        fixture.showTranslation(true);
        TRY_VERIFY(fixture.keyboardGrab.isGrabbed());
        QCOMPARE(fixture.keyboardGrab.attempts.size(), 3);
    }

    // Where the panel takes the focus as any window does: no grab and no
    // monitors; it closes when another window gets the focus, unless held
    // open; Return asks for the replace and leaves the closing to it.
    void focusTakingPanel()
    {
        Fixture fixture;
        // Set before the show, so the show already uses the focus-taking way.
        fixture.panel().setFocusMode(TranslationPanelController::FocusMode::takesFocus);
        fixture.showTranslation(true);
        QWindow *panel = fixture.panel().panel();
        TRY_VERIFY(panel->isActive());
        QVERIFY(fixture.keyboardGrab.attempts.isEmpty());
        QVERIFY(!fixture.buttonPresses.isStarted());
        QVERIFY(!fixture.activations.isStarted());

        QSignalSpy replaces(&fixture.panel(), &TranslationPanelController::replaceRequested);
        // Return emits replaceRequested, but the panel stays visible; closing is left to whatever
        // handles the replace.
        QVERIFY(fixture.panel().handleKey({ QKeyCombination(Qt::Key_Return), Qt::NoModifier, false, {}, std::nullopt }));
        QCOMPARE(replaces.size(), 1);
        QVERIFY(fixture.panel().isVisible());

        // A plain second window of this process, used to take the focus from the panel.
        QWindow other;
        other.resize(100, 100);
        other.show();
        // Held open before the other window is activated, so this loss of focus does not close the
        // panel.
        fixture.panel().setHeldOpen(true);
        other.requestActivate();
        TRY_VERIFY(other.isActive());
        QVERIFY(fixture.panel().isVisible());

        // The hold is lifted and the panel given the focus back first, so the next activation is a
        // fresh loss of focus, which closes it.
        fixture.panel().setHeldOpen(false);
        panel->requestActivate();
        TRY_VERIFY(panel->isActive());
        other.requestActivate();
        TRY_VERIFY(!fixture.panel().isVisible());
    }

    // Where the panel takes the focus, a key meant for the application closes
    // the panel once it is released (the desktop would drop a copy of a key
    // still held down) and keystrokes have been asked for while the panel is
    // open; it goes, with its modifiers, once an application other than us
    // has the focus back (the source seen at the show may trail the focus),
    // never while we keep it, nor when keystrokes are not granted. A
    // modifier alone leaves the panel open.
    void typeThroughAfterFocusReturn_data()
    {
        // access is the answer the key-injection double gives, and accessDelayMs is how long that
        // answer takes. released says whether the typed key is let go, sourceComesBack whether
        // another application takes the focus afterwards, and sent whether the key is expected to
        // be injected.
        QTest::addColumn<KeyEvents::Access>("access");
        QTest::addColumn<int>("accessDelayMs");
        QTest::addColumn<bool>("released");
        QTest::addColumn<bool>("sourceComesBack");
        QTest::addColumn<bool>("sent");
        QTest::newRow("another application has it back") << KeyEvents::Access::granted << 0 << true << true << true;
        QTest::newRow("we keep it") << KeyEvents::Access::granted << 0 << true << false << false;
        QTest::newRow("keystrokes declined") << KeyEvents::Access::declined << 0 << true << true << false;
        // With no release, the controller acts once durations.release has passed; the wait of
        // release + 500 ms below allows for this.
        QTest::newRow("never released: goes after a while") << KeyEvents::Access::granted << 0 << false << true << true;
        // A 150 ms delay before access is granted; the panel stays visible until the answer comes.
        QTest::newRow("the desktop asks the user first") << KeyEvents::Access::granted << 150 << true << true << true;
    }

    void typeThroughAfterFocusReturn()
    {
        QFETCH(KeyEvents::Access, access);
        QFETCH(int, accessDelayMs);
        QFETCH(bool, released);
        QFETCH(bool, sourceComesBack);
        QFETCH(bool, sent);

        Fixture fixture;
        // Where the focus does not come back, the limit is waited out in
        // full; a shorter one still outlasts the check made meanwhile.
        TranslationPanelController::Durations rowDurations = durations;
        if (!sourceComesBack) {
            // With 200 ms, the 100 ms pause below finds nothing sent while the wait is still
            // running; the wait then ends as {200 ms, false}.
            rowDurations.focusReturn = std::chrono::milliseconds(200);
        }
        fixture.panel().setDurations(rowDurations);
        fixture.keyEvents.access = access;
        fixture.keyEvents.accessDelay = std::chrono::milliseconds(accessDelayMs);
        fixture.panel().setFocusMode(TranslationPanelController::FocusMode::takesFocus);
        // ourselves carries this process's id. The workspace double is told that id is its own and
        // reports it active, so the focus is still with us after the panel hides.
        const RunningApplication ourselves { QCoreApplication::applicationPid(), 0x700001, QStringLiteral("Tralvento") };
        fixture.workspace.ownProcessId = ourselves.processId;
        fixture.workspace.active = ourselves;
        fixture.showTranslation(true);

        // A modifier alone is not consumed and does not close the panel, neither on press nor on
        // release.
        PanelKey shift;
        shift.key = QKeyCombination(Qt::Key_Shift);
        shift.modifiers = Qt::ShiftModifier;
        QVERIFY(!fixture.panel().handleKey(shift));
        QVERIFY(fixture.panel().isVisible());

        PanelKey typed;
        typed.key = QKeyCombination(Qt::Key_X);
        typed.modifiers = Qt::ShiftModifier | Qt::AltModifier;
        typed.characters = QStringLiteral("x");
        // A native code is given so that a re-post would be possible; the last check shows the
        // native path is not taken.
        typed.native = nativeKey;
        QVERIFY(fixture.panel().handleKey(typed));
        // Held down: the panel keeps the focus, nothing is asked for yet.
        QTest::qWait(50);
        QVERIFY(fixture.panel().isVisible());
        // preparations counts how often keystrokes were asked for; it stays at none while the key
        // is down.
        QCOMPARE(fixture.keyEvents.preparations, 0);
        // Releasing Shift is not consumed and, with X still held, neither closes the panel nor
        // asks for keystrokes.
        QVERIFY(!fixture.panel().handleKeyRelease(shift));
        QVERIFY(fixture.panel().isVisible());
        if (released) {
            QVERIFY(fixture.panel().handleKeyRelease(typed));
        }
        // The request comes at the release, or after durations.release when the key stays down;
        // the extra 500 ms covers a slow machine.
        TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.preparations, 1, int(durations.release.count()) + 500);
        if (accessDelayMs > 0) {
            // With a delayed answer, the panel waits for it before closing.
            QVERIFY(fixture.panel().isVisible());
        }
        TRY_VERIFY(!fixture.panel().isVisible());
        // Not while we have the focus.
        QTest::qWait(100);
        QVERIFY(fixture.keyEvents.keystrokes.isEmpty());

        // Another application than the one the panel was shown over: the
        // focus read trailed.
        if (sourceComesBack) {
            // browser, not editor: any application but ours counts as the focus having come back.
            fixture.workspace.active = browser;
        }
        if (sent) {
            // One keystroke carrying the modifiers that were held, Shift+Alt+X, after a single
            // wait that was given the row's focusReturn limit.
            TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.keystrokes.size(), 1, 3000);
            QCOMPARE(fixture.keyEvents.keystrokes.first().key, QKeyCombination(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_X));
            QCOMPARE(fixture.workspace.ended.size(), 1);
            QCOMPARE(fixture.workspace.ended.first().first, rowDurations.focusReturn);
        } else if (access == KeyEvents::Access::granted) {
            // Given up once the limit is over, without sending.
            using Ended = std::pair<std::chrono::milliseconds, bool>;
            // A granted row whose focus never returns: one wait ends as {limit, false}, and
            // nothing is sent.
            TRY_COMPARE_WITH_TIMEOUT(fixture.workspace.ended, QList<Ended>({ { rowDurations.focusReturn, false } }), 3000);
            QVERIFY(fixture.keyEvents.keystrokes.isEmpty());
        } else {
            // With access declined, no wait for the focus is started at all.
            QCOMPARE(fixture.workspace.waits, 0);
            QVERIFY(fixture.keyEvents.keystrokes.isEmpty());
        }
        // The X11 way of passing it on is not used.
        QVERIFY(fixture.keyEvents.nativeKeystrokes.isEmpty());
    }

    // Keys typed on while a typed-through one is held go as well, in order,
    // once every one is up; a held key's repeats are not more keys.
    void keysTypedOnGoTogether()
    {
        Fixture fixture;
        fixture.panel().setFocusMode(TranslationPanelController::FocusMode::takesFocus);
        // editor is active from the start, so the keys can go as soon as every key is up.
        fixture.workspace.active = editor;
        fixture.showTranslation(true);

        const auto key = [](Qt::Key place, const QString &characters, bool autoRepeat = false) {
            PanelKey typed;
            typed.key = QKeyCombination(place);
            typed.characters = characters;
            typed.autoRepeat = autoRepeat;
            return typed;
        };
        // A is typed through. 1, pressed while A is down, is then taken as a key to type rather
        // than as a tone choice.
        QVERIFY(fixture.panel().handleKey(key(Qt::Key_A, QStringLiteral("a"))));
        // The panel's own key, pressed as the next one: typed on.
        QVERIFY(fixture.panel().handleKey(key(Qt::Key_1, QStringLiteral("1"))));
        // The auto-repeat of 1 and its release are consumed but add no keystroke.
        QVERIFY(fixture.panel().handleKey(key(Qt::Key_1, QStringLiteral("1"), true)));
        QVERIFY(fixture.panel().handleKeyRelease(key(Qt::Key_1, QStringLiteral("1"), true)));
        // A is up, but 1 is still down, so nothing goes yet and the tone is still normal.
        QVERIFY(fixture.panel().handleKeyRelease(key(Qt::Key_A, QStringLiteral("a"))));
        QTest::qWait(50);
        QVERIFY(fixture.panel().isVisible());
        QCOMPARE(fixture.model.tone(), Tone::normal);
        // Releasing the last key sends both keys in press order and closes the panel. The 100 ms
        // wait afterwards checks that the repeats added nothing.
        QVERIFY(fixture.panel().handleKeyRelease(key(Qt::Key_1, QStringLiteral("1"))));

        TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.keystrokes.size(), 2, 3000);
        QVERIFY(!fixture.panel().isVisible());
        QCOMPARE(fixture.keyEvents.keystrokes.at(0).key, QKeyCombination(Qt::Key_A));
        QCOMPARE(fixture.keyEvents.keystrokes.at(1).key, QKeyCombination(Qt::Key_1));
        QTest::qWait(100);
        QCOMPARE(fixture.keyEvents.keystrokes.size(), 2);
    }

    // The panel holds the keyboard, so the global shortcut arrives as one of
    // its keys; it is asked for only while the desktop holds it for us.
    void shortcutIsAskedFor()
    {
        Fixture fixture;
        fixture.showTranslation(true);
        QSignalSpy closed(&fixture.panel(), &TranslationPanelController::closed);
        QSignalSpy pressed(&fixture.panel(), &TranslationPanelController::shortcutPressed);
        PanelKey key;
        key.key = Qt::Key_T;
        key.modifiers = Qt::ControlModifier | Qt::AltModifier;
        key.characters = QStringLiteral("t");
        key.native = nativeKey;

        // With the shortcut set to Ctrl+Alt+T, that combination is consumed and reported as
        // shortcutPressed, and the panel stays open.
        fixture.panel().setShortcut(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T));
        QVERIFY(fixture.panel().handleKey(key));
        QCOMPARE(pressed.size(), 1);
        QVERIFY(fixture.panel().isVisible());

        // Another combination of the same key is only a key.
        key.modifiers = Qt::ControlModifier;
        // Ctrl+T matches the key but not the modifiers, so it is not consumed.
        QVERIFY(!fixture.panel().handleKey(key));

        // With no shortcut, the same combination is not consumed, the panel does not close and
        // nothing is re-posted.
        fixture.panel().setShortcut(std::nullopt);
        key.modifiers = Qt::ControlModifier | Qt::AltModifier;
        QVERIFY(!fixture.panel().handleKey(key));
        QCOMPARE(pressed.size(), 1);
        QVERIFY(fixture.panel().isVisible());
        QVERIFY(closed.isEmpty());
        QVERIFY(fixture.keyEvents.nativeKeystrokes.isEmpty());
    }

    // A key event as the key table sees it: where the key sits, whatever it
    // typed.
    void panelKeyFromAnEvent_data()
    {
        QTest::addColumn<quint32>("nativeKey");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("heldModifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<QString>("characters");
        // Native codes come from the fake layout, so the rows do not depend on the machine's
        // keyboard.
        const quint32 two = FakeKeyboardLayout::nativeKeyCode(Qt::Key_2);
        const quint32 keypadEnter = FakeKeyboardLayout::nativeKeyCode(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter));
        const Qt::KeyboardModifiers none;
        // Shift+2 arrives as Qt::Key_At but is named by where it sits, the 2 key; Shift stays a
        // held modifier and the typed @ is kept.
        QTest::newRow("Shift+2 is the 2 key") << two << int(Qt::Key_At) << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"@"_s << 0x1u
                                              << QKeyCombination(Qt::Key_2) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << u"@"_s;
        // The keypad flag goes into the key, not into the held modifiers, and the \r it typed
        // gives no characters.
        QTest::newRow("keypad Enter, its modifier not held")
            << keypadEnter << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << u"\r"_s << 0u
            << QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) << none << false << QString();
        // With these native modifiers the key is marked as under Caps Lock, and the typed T is
        // lower-cased to t.
        QTest::newRow("Ctrl+Alt+T with Caps Lock, a letter lower-cased")
            << FakeKeyboardLayout::nativeKeyCode(Qt::Key_T) << int(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier) << u"T"_s << 0x0Eu
            << QKeyCombination(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier) << true << u"t"_s;
        // A native code of 0 gives no native pair and an unknown key, yet the Meta modifier is
        // kept.
        QTest::newRow("no native key") << 0u << int(Qt::Key_LaunchMail) << Qt::KeyboardModifiers(Qt::MetaModifier) << QString() << 0u
                                       << QKeyCombination(Qt::Key_unknown) << Qt::KeyboardModifiers(Qt::MetaModifier) << false << QString();
    }

    void panelKeyFromAnEvent()
    {
        QFETCH(quint32, nativeKey);
        QFETCH(int, qtKey);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(quint32, nativeModifiers);
        FakeKeyboardLayout layout;
        // nativeKey goes in as the native scan code and 0 as the native virtual key, followed by
        // the native modifiers.
        const QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, nativeKey, 0, nativeModifiers, text);
        const PanelKey key = PanelKey::from(event, &layout);
        QTEST(key.key, "key");
        QTEST(key.modifiers, "heldModifiers");
        QTEST(key.capsLock, "capsLock");
        QTEST(key.characters, "characters");
        // native is the pair of scan code and native modifiers, or nullopt when the scan code is
        // 0.
        QCOMPARE(key.native, nativeKey ? std::optional(std::make_pair(nativeKey, nativeModifiers)) : std::nullopt);
    }

    void keyTable_data()
    {
        // Each row gives the pressed key and whether the panel can replace and has a result. It
        // then gives the expected outcome: whether the key is consumed, the action taken, whether
        // the panel stays open, and whether the key is re-posted through the native path.
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<bool>("canReplace");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<bool>("consumed");
        // "replace", "copy", "tone 0|1|2", "regenerate" or empty.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("reposted");

        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers alt = Qt::AltModifier;
        const Qt::KeyboardModifiers meta = Qt::MetaModifier;
        const QKeyCombination escape = Qt::Key_Escape;
        const QKeyCombination returnKey = Qt::Key_Return;
        const QString noText;
        // Escape closes with or without modifiers held, consumed and with no action.
        QTest::newRow("Escape") << escape << none << false << noText << true << true << true << noText << false << false;
        QTest::newRow("Escape with modifiers") << escape << (ctrl | shift) << false << noText << false << true << true << noText << false
                                               << false;
        // Return depends on the state. With a result, it replaces when replacing is allowed and
        // copies otherwise. Without a result, it keeps the panel open when replacing is allowed
        // and closes it otherwise.
        QTest::newRow("Return replaces") << returnKey << none << false << noText << true << true << true << "replace" << false << false;
        QTest::newRow("Return replaces nothing yet")
            << returnKey << none << false << noText << true << false << true << noText << true << false;
        QTest::newRow("keypad Enter replaces") << QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) << none << false << noText << true
                                               << true << true << "replace" << false << false;
        QTest::newRow("Return copies") << returnKey << none << false << noText << false << true << true << "copy" << false << false;
        QTest::newRow("Return without result closes")
            << returnKey << none << false << noText << false << false << true << noText << false << false;
        // Caps Lock turns Return into a key for the application: consumed, closed and re-posted.
        QTest::newRow("Return with Caps Lock types through")
            << returnKey << none << true << noText << true << true << true << noText << false << true;
        // Digits 1 to 3 pick tones 0 to 2 and keep the panel open; with Shift, the 2 key types @
        // and goes through.
        QTest::newRow("1") << QKeyCombination(Qt::Key_1) << none << false << "1" << true << true << true << "tone 0" << true << false;
        QTest::newRow("2") << QKeyCombination(Qt::Key_2) << none << false << "2" << true << true << true << "tone 1" << true << false;
        QTest::newRow("3") << QKeyCombination(Qt::Key_3) << none << false << "3" << true << true << true << "tone 2" << true << false;
        QTest::newRow("Shift+2 types through") << QKeyCombination(Qt::Key_2) << shift << false << "@" << true << true << true << noText
                                               << false << true;
        // Ctrl+C copies and keeps the panel open. Without a result it does nothing; with Caps
        // Lock, or with another modifier added, it is left unhandled.
        QTest::newRow("Ctrl+C copies") << QKeyCombination(Qt::Key_C) << ctrl << false << "c" << true << true << true << "copy" << true
                                       << false;
        QTest::newRow("Ctrl+C without result") << QKeyCombination(Qt::Key_C) << ctrl << false << "c" << true << false << true << noText
                                               << true << false;
        QTest::newRow("Ctrl+C with Caps Lock is not handled")
            << QKeyCombination(Qt::Key_C) << ctrl << true << "c" << true << true << false << noText << true << false;
        QTest::newRow("Ctrl+R regenerates") << QKeyCombination(Qt::Key_R) << ctrl << false << "r" << true << true << true << "regenerate"
                                            << true << false;
        // Ctrl+W closes; Ctrl with another letter, and Super, are left unhandled without closing.
        QTest::newRow("Ctrl+W closes") << QKeyCombination(Qt::Key_W) << ctrl << false << "w" << true << true << true << noText << false
                                       << false;
        QTest::newRow("Ctrl+other is not handled")
            << QKeyCombination(Qt::Key_A) << ctrl << false << "a" << true << true << false << noText << true << false;
        QTest::newRow("Ctrl+Shift+C is not handled")
            << QKeyCombination(Qt::Key_C) << (ctrl | shift) << false << "c" << true << true << false << noText << true << false;
        QTest::newRow("Super+C is not handled")
            << QKeyCombination(Qt::Key_C) << meta << false << "c" << true << true << false << noText << true << false;
        // Unmodified keys, Alt combinations, arrows and keys with no place all close the panel and
        // are re-posted.
        QTest::newRow("plain letter types through")
            << QKeyCombination(Qt::Key_A) << none << false << "a" << true << true << true << noText << false << true;
        QTest::newRow("Alt+letter types through")
            << QKeyCombination(Qt::Key_A) << alt << false << "a" << true << true << true << noText << false << true;
        QTest::newRow("arrow types through") << QKeyCombination(Qt::Key_Left) << none << false << noText << true << true << true << noText
                                             << false << true;
        QTest::newRow("a key without a place types through")
            << QKeyCombination(Qt::Key_unknown) << none << false << "é" << true << true << true << noText << false << true;
        // Modifiers and Caps Lock on their own are not consumed and change nothing.
        QTest::newRow("Shift alone") << QKeyCombination(Qt::Key_Shift) << shift << false << noText << true << true << false << noText
                                     << true << false;
        QTest::newRow("right Alt alone") << QKeyCombination(Qt::Key_Alt) << alt << false << noText << true << true << false << noText
                                         << true << false;
        QTest::newRow("Caps Lock alone") << QKeyCombination(Qt::Key_CapsLock) << none << true << noText << true << true << false << noText
                                         << true << false;
        QTest::newRow("Ctrl alone") << QKeyCombination(Qt::Key_Control) << ctrl << false << noText << true << true << false << noText
                                    << true << false;
    }

    void keyTable()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, capsLock);
        QFETCH(QString, characters);
        QFETCH(bool, canReplace);
        QFETCH(bool, hasResult);
        QFETCH(bool, consumed);
        QFETCH(QString, action);
        QFETCH(bool, staysOpen);
        QFETCH(bool, reposted);

        Fixture fixture;
        // The unfinished script gives the rows where hasResult is false.
        fixture.showTranslation(canReplace, hasResult);
        TranslatorModel *model = &fixture.model;
        QCOMPARE(model->hasResult(), hasResult);
        // Taken after the show, so only runs started by this key count.
        const int runsBefore = fixture.owner.makeProviderCalls;
        QSignalSpy replaces(&fixture.panel(), &TranslationPanelController::replaceRequested);
        QSignalSpy copies(&fixture.panel(), &TranslationPanelController::copyRequested);
        QSignalSpy closed(&fixture.panel(), &TranslationPanelController::closed);

        PanelKey pressed;
        pressed.key = key;
        pressed.modifiers = modifiers;
        pressed.capsLock = capsLock;
        pressed.characters = characters;
        // Every press carries the same native pair, which any re-post must reproduce.
        pressed.native = nativeKey;
        QCOMPARE(fixture.panel().handleKey(pressed), consumed);
        QCOMPARE(fixture.panel().isVisible(), staysOpen);
        QCOMPARE(closed.size(), staysOpen ? 0 : 1);

        QCOMPARE(replaces.size(), action == QLatin1String("replace") ? 1 : 0);
        QCOMPARE(copies.size(), action == QLatin1String("copy") ? 1 : 0);
        if (action == QLatin1String("copy")) {
            QCOMPARE(copies.first().first().toString(), QStringLiteral("Plain words."));
        }
        if (action.startsWith(QLatin1String("tone "))) {
            // The fixture starts at Tone::normal, and the retranslation check below treats tone 1
            // as the tone already shown, so normal casts to 1.
            QCOMPARE(static_cast<int>(model->tone()), action.mid(5).toInt());
        }
        // Waits past the retype delay, so a translation started by the key has had time to begin.
        QTest::qWait(static_cast<int>(durations.retype.count()) + 30);
        const bool retranslated = fixture.owner.makeProviderCalls > runsBefore;
        // Choosing the tone already shown does not translate again.
        QCOMPARE(retranslated,
            action == QLatin1String("regenerate") || (action.startsWith(QLatin1String("tone ")) && action != QLatin1String("tone 1")));

        // The re-post waits for the panel to let go of the keyboard; a loaded
        // machine may run the timer late.
        if (reposted) {
            // Only re-posted rows expect the native keystroke, carrying the pressed pair (38,
            // 0x1); by then the grab has been released.
            TRY_COMPARE_WITH_TIMEOUT(fixture.keyEvents.nativeKeystrokes.size(), 1, 3000);
            QCOMPARE(fixture.keyEvents.nativeKeystrokes.first().nativeKeyCode, nativeKey.first);
            QCOMPARE(fixture.keyEvents.nativeKeystrokes.first().nativeModifiers, nativeKey.second);
            QVERIFY(!fixture.keyboardGrab.isGrabbed());
        } else {
            QCOMPARE(fixture.keyEvents.nativeKeystrokes.size(), 0);
        }
        // Where a result was expected, polls until any run started by the key has finished; rows
        // without a result skip this, since their run does not end.
        TRY_VERIFY(!model->isTranslating() || !hasResult);
    }
};

// Creates the application object and runs every test slot; the .moc include supplies the Q_OBJECT
// code for a class defined in this .cpp.
QTEST_MAIN(TestPanelController)
#include "tst_panelcontroller.moc"
