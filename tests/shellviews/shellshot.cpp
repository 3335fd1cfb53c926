// Renders the popover and the settings form offscreen in a set of states and
// both appearances, one PNG each, for looking at the result:
//   shellshot OUTPUT_DIR
#include "AppFixture.h"
#include "Theme.h"
#include "UiModule.h"

#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>

#include <functional>

namespace {

// The shared input text for several popover shots.
const QString corporate = QStringLiteral("Let’s circle back offline and align on the key learnings so we can action them going forward.");

// Each Shot yields two images, light and dark. `name` forms the file name and `view` picks the QML
// file.
struct Shot
{
    QString name;
    QString view;
    // Prepares the application before the view exists.
    std::function<void(AppFixture &, AppState &)> before;
    // Acts on the view once it is shown.
    std::function<void(AppFixture &, AppState &, QQuickItem &)> after = [](AppFixture &, AppState &, QQuickItem &) {};
    // Written to the settings file before the application starts.
    QVariantMap settings = {};
};

// Entries that leave out `after` or `settings` use the defaults. The last entry writes a byte
// value straight into the shortcut setting, with no conversion.
QList<Shot> shots()
{
    return {
        { QStringLiteral("popover-empty"), QStringLiteral("PopoverView"), [](AppFixture &, AppState &) {} },
        { QStringLiteral("popover-to-human"), QStringLiteral("PopoverView"),
            [](AppFixture &, AppState &app) {
                TranslatorModel *model = app.popoverModel();
                model->setInput(corporate);
                model->setOutput(QStringLiteral("Let’s talk about it later, privately, and then actually do what we learned."));
            } },
        { QStringLiteral("popover-to-corporate"), QStringLiteral("PopoverView"),
            [](AppFixture &fixture, AppState &app) {
                // The refresh makes the application read the changed accessibility answer before
                // the view is built.
                fixture.accessibility.trusted = false;
                app.refreshAvailability();
                TranslatorModel *model = app.popoverModel();
                model->setDirection(Direction::toCorporate);
                model->assignTone(Tone::roast);
                model->setInput(QStringLiteral("I don’t know."));
                model->setOutput(QStringLiteral("Great question! Let me take that offline, socialise it with the relevant stakeholders and "
                                                "circle back with a holistic, data-driven perspective."));
            } },
        { QStringLiteral("popover-translating"), QStringLiteral("PopoverView"),
            [](AppFixture &, AppState &app) {
                TranslatorModel *model = app.popoverModel();
                model->assignTone(Tone::shorter);
                model->setInput(corporate);
                // This marks the model as busy without any run, so the view shows its in-progress
                // state.
                model->setTranslating(true);
            } },
        { QStringLiteral("popover-error"), QStringLiteral("PopoverView"),
            [](AppFixture &fixture, AppState &app) {
                // The availability changes first and the refresh follows, so localModelMessage()
                // gives the text for a missing model, which then appears as the error.
                fixture.localModel.setAvailability(LocalModelAvailability::noModel);
                app.refreshAvailability();
                TranslatorModel *model = app.popoverModel();
                model->setInput(corporate);
                model->setErrorMessage(app.localModelMessage());
            } },
        { QStringLiteral("settings-on-device"), QStringLiteral("SettingsView"), [](AppFixture &, AppState &) {} },
        { QStringLiteral("settings-custom-endpoint"), QStringLiteral("SettingsView"),
            [](AppFixture &fixture, AppState &app) {
                fixture.accessibility.trusted = false;
                app.refreshAvailability();
                app.settings()->setProvider(ProviderKind::openAICompatible);
                app.settings()->setEndpointURL(QStringLiteral("https://openrouter.ai/api/v1"));
                app.settings()->setEndpointModel(QStringLiteral("anthropic/claude-sonnet-5"));
                app.settings()->setApiKey(QStringLiteral("sk-or-0000000000"));
            } },
        { QStringLiteral("settings-recording"), QStringLiteral("SettingsView"), [](AppFixture &, AppState &) {},
            [](AppFixture &, AppState &, QQuickItem &view) {
                // Calls `start` on the child object named "recorderState" after the view is shown.
                QMetaObject::invokeMethod(view.findChild<QObject *>(QStringLiteral("recorderState")), "start");
            } },
        { QStringLiteral("settings-conflict"), QStringLiteral("SettingsView"),
            [](AppFixture &fixture, AppState &app) {
                // The shortcut was already registered once in render(). Taking the combination and
                // registering again makes the second attempt meet the conflict.
                fixture.hotKeys.takeCombination(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T);
                app.registerHotKey();
            } },
        { QStringLiteral("settings-unreadable-shortcut"), QStringLiteral("SettingsView"), [](AppFixture &, AppState &) {},
            [](AppFixture &, AppState &, QQuickItem &) {},
            { { QStringLiteral("translateShortcut"), QByteArray(R"({"keyCode":17,"modifiers":1099511627776})") } } },
    };
}

// Builds a fresh fixture and application for every image. Returns false when the QML fails to
// load, the window is never exposed or the PNG cannot be written.
bool render(const Shot &shot, bool dark, const QDir &output)
{
    AppFixture fixture;
    for (auto it = shot.settings.cbegin(); it != shot.settings.cend(); ++it) {
        fixture.writeSetting(it.key(), it.value());
    }
    AppState &app = fixture.makeApp();
    app.registerHotKey();
    QQmlEngine &engine = *fixture.views().engine();
    // The appearance is set before the shot prepares the application and before the view is
    // created, so both see the chosen theme.
    themeOf(engine)->setDark(dark);
    shot.before(fixture, app);

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tralvento/Ui/%1.qml").arg(shot.view)));
    QVariantMap properties { { QStringLiteral("app"), QVariant::fromValue(&app) } };
    // Only the popover receives a model. Both views receive the application.
    if (shot.view == QLatin1String("PopoverView")) {
        properties.insert(QStringLiteral("model"), QVariant::fromValue(app.popoverModel()));
    }
    // root owns the view. The explicit reset near the end deletes it while the window still
    // exists, because otherwise the window, declared later, would be destroyed first.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto *view = qobject_cast<QQuickItem *>(root.get());
    if (!view) {
        QTextStream(stderr) << component.errorString() << '\n';
        return false;
    }
    QQuickWindow window;
    window.setColor(themeOf(engine)->windowBackground());
    view->setParentItem(window.contentItem());
    // The size is rounded up, so an implicit width of 320.4 becomes 321.
    window.resize(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
    view->setSize(window.size());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    shot.after(fixture, app, *view);
    // Spinners and animations settle; the size may follow the content.
    QTest::qWait(400);
    // Sizing again picks up content that grew after `after` ran or while things settled.
    window.resize(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
    view->setSize(window.size());
    QTest::qWait(100);

    const QString file
        = output.filePath(QStringLiteral("%1-%2.png").arg(shot.name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    const bool saved = window.grabWindow().save(file);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file << '\n';
    root.reset();
    return saved;
}

}

int main(int argc, char *argv[])
{
    // This has to be set before QApplication exists, because the platform plugin is chosen when it
    // is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // A wrong argument count ends the program with status 2 and renders nothing.
    if (argc != 2) {
        QTextStream(stderr) << "usage: shellshot OUTPUT_DIR\n";
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    bool allSaved = true;
    for (const Shot &shot : shots()) {
        for (const bool dark : { false, true }) {
            // render() is called before the && operator, so every image is still attempted after a
            // failure.
            allSaved = render(shot, dark, output) && allSaved;
        }
    }
    // The program exits with 1 if any image failed.
    return allSaved ? 0 : 1;
}
