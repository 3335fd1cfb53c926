/*
 * Tests the shell's windows through an AppFixture whose accessibility, local model, hot keys,
 * prewarm count and settings file the tests set and read. Popover tests cover placement
 * arithmetic, the steps each opening repeats, state kept between openings, and closing on Escape
 * or focus loss, with an injected clock for the reopen guard. Settings-window tests check that it
 * is built on first opening and reused, sized to its form and not resizable, reached with
 * Ctrl+comma, ends shortcut recording when closed, and opens by itself only on first launch. The
 * last test drives the tray icon's clicks and menu with no system tray. child finds QML items by
 * objectName and centreOf gives the point to click.
 */
#include "AppFixture.h"
#include "PopoverWindow.h"
#include "QuickTry.h"
#include "SettingsWindow.h"
#include "TranslationPanelController.h"
#include "TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace {

// Searches every descendant by objectName; null when root is null or nothing matches.
QQuickItem *child(QQuickItem *root, const char *name)
{
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// Maps the item's centre to scene coordinates, the ones QTest mouse events on the window use,
// rounded to whole pixels.
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}

class TestShellWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends QStandardPaths to test locations, so real user settings are not read or
    // written.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void popoverFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");

        // The available area starts at y 24, below a 24-pixel top panel.
        const QRect screen(0, 24, 1280, 776);
        // Worked example: the anchor centre is (1250+1271)/2 = 1260, centring gives x 1090, whose
        // right edge 1430 passes 1280, so x is clamped to 1280-340 = 940; y is the icon bottom 23
        // plus a 4-pixel gap, 27.
        QTest::newRow("icon in a top panel, at the right: below it, kept on screen")
            << QSize(340, 300) << QRect(1250, 1, 22, 22) << screen << QRect(940, 27, 340, 300);
        QTest::newRow("icon in a top panel, mid-screen: centred under it")
            << QSize(340, 300) << QRect(600, 1, 22, 22) << screen << QRect(440, 27, 340, 300);
        // Above the icon: 778 - 4 - 300 = 474; centred x is (600+621)/2 - 170 = 440.
        QTest::newRow("icon in a bottom panel: above it")
            << QSize(340, 300) << QRect(600, 778, 22, 22) << QRect(0, 0, 1280, 776) << QRect(440, 474, 340, 300);
        QTest::newRow("icon at the left edge") << QSize(340, 300) << QRect(0, 778, 22, 22) << QRect(0, 0, 1280, 776)
                                               << QRect(0, 474, 340, 300);
        // 778 - 4 - 900 is negative, so y is clamped to the top of the available area.
        QTest::newRow("taller than the room above the icon")
            << QSize(340, 900) << QRect(600, 778, 22, 22) << QRect(0, 0, 1280, 776) << QRect(440, 0, 340, 900);
        // Centre 3180 gives x 3010, clamped to this screen's right edge: 3200 - 340 = 2860.
        QTest::newRow("second screen, icon in its bottom-right corner")
            << QSize(340, 300) << QRect(3170, 1058, 22, 22) << QRect(1280, 0, 1920, 1056) << QRect(2860, 754, 340, 300);
        // A 1×1 anchor stands for the pointer: x 500 - 170 = 330, y 300 + 1 + 4 = 305.
        QTest::newRow("no icon geometry: at the pointer")
            << QSize(340, 300) << QRect(500, 300, 1, 1) << screen << QRect(330, 305, 340, 300);
    }

    void popoverFrame()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QTEST(PopoverWindow::frameFor(size, anchor, available), "expected");
    }

    // Every opening takes the keyboard for the editor, reads accessibility
    // and model availability anew and prewarms the on-device model.
    void popoverRunsItsOpeningStepsEachTime()
    {
        AppFixture fixture;
        // Untrusted when the app is built and trusted only before the first opening, so the later
        // true shows opening reads it again.
        fixture.accessibility.trusted = false;
        AppState &app = fixture.makeApp();
        PopoverWindow popover(app, fixture.views(), *app.popoverModel());
        QVERIFY(!app.accessibilityTrusted());

        fixture.accessibility.trusted = true;
        popover.open(QRect(600, 1, 22, 22));
        QVERIFY(popover.isVisible());
        QCOMPARE(popover.width(), PopoverWindow::contentWidth);
        QVERIFY(app.accessibilityTrusted());
        QCOMPARE(fixture.prewarms(), 1);
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        TRY_VERIFY(child(popover.view(), "editor")->hasActiveFocus());

        // With no model, a second opening shows the message and does not prewarm again.
        fixture.localModel.setAvailability(LocalModelAvailability::noModel);
        popover.dismiss();
        popover.open(QRect(600, 1, 22, 22));
        QVERIFY(app.hasLocalModelMessage());
        QCOMPARE(fixture.prewarms(), 1);

        fixture.localModel.setAvailability(LocalModelAvailability::available);
        // With a custom endpoint provider the message goes away and the prewarm count still stays
        // 1.
        app.settings()->setProvider(ProviderKind::openAICompatible);
        popover.dismiss();
        popover.open(QRect(600, 1, 22, 22));
        QVERIFY(!app.hasLocalModelMessage());
        QCOMPARE(fixture.prewarms(), 1);
    }

    void popoverKeepsItsTextAndViewBetweenOpenings()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        PopoverWindow popover(app, fixture.views(), *app.popoverModel());
        popover.open(QRect());
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        QQuickItem *view = popover.view();
        // Keys are sent one at a time to the popover window, where the focused editor receives
        // them.
        for (const QChar character : QStringLiteral("Per my last email")) {
            QTest::keyClick(&popover, character.toLatin1());
        }
        QCOMPARE(app.popoverModel()->input(), QStringLiteral("Per my last email"));
        // Return starts the translation; its answer arrives later, hence the retrying compare.
        QTest::keyClick(&popover, Qt::Key_Return);
        TRY_COMPARE(app.popoverModel()->output(), QStringLiteral("Plain words."));

        popover.dismiss();
        popover.open(QRect());
        // The same QML view comes back, not a rebuilt one, so its text and output survive.
        QCOMPARE(popover.view(), view);
        QCOMPARE(child(view, "editor")->property("text").toString(), QStringLiteral("Per my last email"));
        QCOMPARE(app.popoverModel()->output(), QStringLiteral("Plain words."));
    }

    void popoverClosesOnEscapeAndOnFocusLoss()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        // The popover reads this variable through the lambda, so the test moves time by hand.
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        PopoverWindow popover(app, fixture.views(), *app.popoverModel());
        popover.setClock([&now] { return now; });

        popover.toggle(QRect());
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        // A menu that is open takes the first Escape.
        QObject *gearMenu = popover.view()->findChild<QObject *>(QStringLiteral("gearMenu"));
        // Opened through QML, since the menu is an item of the view, not a widget.
        QVERIFY(QMetaObject::invokeMethod(gearMenu, "open"));
        TRY_VERIFY(gearMenu->property("opened").toBool());
        QTest::keyClick(&popover, Qt::Key_Escape);
        TRY_VERIFY(!gearMenu->property("visible").toBool());
        QVERIFY(popover.isVisible());
        // The second Escape, with no menu open, closes the popover.
        QTest::keyClick(&popover, Qt::Key_Escape);
        QVERIFY(!popover.isVisible());

        popover.toggle(QRect());
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        QWindow other;
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        TRY_VERIFY(!popover.isVisible());
        // The click on the tray icon that took the focus away closes it; it
        // does not open it again at once.
        popover.toggle(QRect());
        QVERIFY(!popover.isVisible());
        // One millisecond short of reopenGuard after the focus-loss close a toggle is still
        // refused; at exactly reopenGuard it opens, and the next toggle closes it.
        now += PopoverWindow::reopenGuard - std::chrono::milliseconds(1);
        popover.toggle(QRect());
        QVERIFY(!popover.isVisible());
        now += std::chrono::milliseconds(1);
        popover.toggle(QRect());
        QVERIFY(popover.isVisible());
        popover.toggle(QRect());
        QVERIFY(!popover.isVisible());
    }

    void settingsWindowIsMadeOnceAndReused()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        SettingsWindow settingsWindow(app, fixture.views());
        fixture.showSettingsIn(settingsWindow);
        SettingsWindow *settings = &settingsWindow;
        // No window exists before the first openSettings.
        QVERIFY(!settings->window());

        app.openSettings();
        QQuickWindow *window = settings->window();
        QQuickItem *view = settings->view();
        QVERIFY(window && view);
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(window->title(), QStringLiteral("Tralvento Settings"));
        // A plain window with only a close button.
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(window->flags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(window->flags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(window->width(), SettingsWindow::width);
        // The height is the form's implicit height rounded up, and minimum and maximum equal the
        // size, so it cannot be resized.
        QCOMPARE(window->height(), qCeil(view->implicitHeight()));
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());
        const QRect available = window->screen()->availableGeometry();
        // Centred on the available area, within a pixel of rounding.
        QVERIFY(qAbs(window->geometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - available.center().y()) <= 1);

        // The height follows the form: the custom endpoint adds four rows.
        const int onDeviceHeight = window->height();
        app.settings()->setProvider(ProviderKind::openAICompatible);
        TRY_VERIFY(window->height() > onDeviceHeight + 100);
        QCOMPARE(window->height(), qCeil(view->implicitHeight()));
        QCOMPARE(window->maximumSize(), window->size());

        // Closing hides the window; the next openSettings shows the same objects.
        window->close();
        QVERIFY(!window->isVisible());
        app.openSettings();
        QCOMPARE(settings->window(), window);
        QCOMPARE(settings->view(), view);
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Ctrl+, opens the settings from the popover and from the settings
    // window, and closes the translation panel on the way.
    void ctrlCommaOpensTheSettings()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        SettingsWindow settingsWindow(app, fixture.views());
        fixture.showSettingsIn(settingsWindow);
        SettingsWindow *settings = &settingsWindow;
        PopoverWindow popover(app, fixture.views(), *app.popoverModel());

        popover.open(QRect());
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        // Ctrl+comma in the popover opens the settings and hides the popover.
        QTest::keyClick(&popover, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(settings->window() && settings->window()->isVisible());
        TRY_VERIFY(!popover.isVisible());

        QVERIFY(QTest::qWaitForWindowActive(settings->window()));
        // The translation shows the panel; Ctrl+comma in the settings window then closes the panel
        // and keeps the settings open.
        app.translate(QStringLiteral("Synergy"), std::nullopt, false);
        QVERIFY(app.panelController()->isVisible());
        settings->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(settings->window()));
        QTest::keyClick(settings->window(), Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(!app.panelController()->isVisible());
        QVERIFY(settings->window()->isVisible());
    }

    // Closing the window while the recorder waits for keys ends the
    // recording and registers the unchanged shortcut again.
    void closingTheSettingsWhileRecording()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        app.registerHotKey();
        SettingsWindow settingsWindow(app, fixture.views());
        fixture.showSettingsIn(settingsWindow);
        SettingsWindow *settings = &settingsWindow;
        app.openSettings();
        QVERIFY(QTest::qWaitForWindowActive(settings->window()));

        QQuickItem *recorder = child(settings->view(), "shortcutRecorder");
        QVERIFY(recorder);
        QTest::mouseClick(settings->window(), Qt::LeftButton, {}, centreOf(recorder));
        TRY_VERIFY(recorder->property("recording").toBool());
        // While recording, no shortcut is registered.
        QVERIFY(fixture.hotKeys.registrations().isEmpty());

        settings->window()->close();
        TRY_VERIFY(!recorder->property("recording").toBool());
        // Closing registers exactly one hot key again, the unchanged Ctrl+Alt+T.
        QCOMPARE(fixture.hotKeys.registrations().size(), 1);
        QVERIFY(app.hotKeyRegistered());
        QCOMPARE(app.settings()->shortcut(), std::optional(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T));
    }

    void firstLaunchOpensTheSettingsOnce()
    {
        AppFixture fixture;
        {
            AppState &app = fixture.makeApp();
            SettingsWindow settingsWindow(app, fixture.views());
            fixture.showSettingsIn(settingsWindow);
            SettingsWindow *settings = &settingsWindow;
            QVERIFY(SettingsWindow::openOnFirstLaunch(app));
            QVERIFY(settings->window() && settings->window()->isVisible());
        }
        // The first opening stores hasLaunchedBefore as "true" in the INI file.
        QCOMPARE(QSettings(fixture.settingsPath(), QSettings::IniFormat).value(QStringLiteral("hasLaunchedBefore")).toString(),
            QStringLiteral("true"));

        AppState &again = fixture.makeApp();
        SettingsWindow settingsWindow(again, fixture.views());
        fixture.showSettingsIn(settingsWindow);
        SettingsWindow *settings = &settingsWindow;
        // The second app reads the flag, returns false and builds no window.
        QVERIFY(!SettingsWindow::openOnFirstLaunch(again));
        QVERIFY(!settings->window());
    }

    // Without a tray the program runs on; the icon's click and menu work
    // through the same paths once there is one.
    void trayIconWithoutATray()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        SettingsWindow settingsWindow(app, fixture.views());
        fixture.showSettingsIn(settingsWindow);
        SettingsWindow *settings = &settingsWindow;
        PopoverWindow popover(app, fixture.views(), *app.popoverModel());
        TrayIcon tray;
        tray.attach(app, popover);
        tray.show();
        // The test runs with no system tray, so the icon is not shown, yet its paths below still
        // work.
        QVERIFY(!tray.isShown());

        // The context click opens nothing; a trigger opens the popover.
        tray.activate(QSystemTrayIcon::Context);
        QVERIFY(!popover.isVisible());
        tray.activate(QSystemTrayIcon::Trigger);
        QVERIFY(popover.isVisible());
        // The closing click, quick after the opening one.
        tray.activate(QSystemTrayIcon::DoubleClick);
        QVERIFY(!popover.isVisible());

        QStringList texts;
        const QList<QAction *> actions = tray.menu()->actions();
        for (const QAction *action : actions) {
            texts.append(action->text());
        }
        // Settings, a separator with no text, then Quit.
        QCOMPARE(texts, (QStringList { QStringLiteral("Settings…"), QString(), QStringLiteral("Quit Tralvento") }));
        // The first menu action opens the settings window.
        actions.first()->trigger();
        QVERIFY(settings->window() && settings->window()->isVisible());
    }
};

QTEST_MAIN(TestShellWindows)
#include "tst_shellwindows.moc"
