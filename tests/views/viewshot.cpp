// Renders the translation panel offscreen in a set of states and both
// appearances, one PNG each, for looking at the result:
//   viewshot OUTPUT_DIR [STATE...]
#include "PanelAppDouble.h"
#include "SettingsStore.h"
#include "Theme.h"
#include "TranslationProvider.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"
#include "UiModule.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The shots never run a translation.
class IdleOwner : public TranslatorModelOwner
{
public:
    // With no provider, nothing the model is given can translate, so each shot's state comes only
    // from the setters the states call.
    std::unique_ptr<TranslationProvider> makeProvider() override { return nullptr; }
};

// References into the objects that render() keeps on its stack, handed to each state's callbacks.
struct Scene
{
    TranslatorModel &model;
    PanelAppDouble &app;
    SettingsStore &settings;
    // A reference to render's pointer, so afterCreation sees the item assigned after creation even
    // though the Scene was built while it was still null.
    QObject *&view;
};

struct State
{
    QString name;
    // Runs before the view is created, so the view's initial properties and first bindings already
    // show this state.
    std::function<void(Scene &)> prepare;
    // Run once the view exists.
    std::function<void(Scene &)> afterCreation = [](Scene &) {};
};

// The shared input of every state that shows a translation.
const QString input = QStringLiteral("Let’s circle back offline and align on the key learnings so we can action them going forward.");

QList<State> states()
{
    return {
        { QStringLiteral("loading"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.setTranslating(true);
            } },
        { QStringLiteral("slowstart"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.assignTone(Tone::roast);
                s.model.setTranslating(true);
                s.model.setSlowStart(true);
            } },
        { QStringLiteral("streaming"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.assignTone(Tone::roast);
                s.model.setTranslating(true);
                s.model.setOutput(QStringLiteral("Nobody wants to decide this in a meeting, so"));
            } },
        { QStringLiteral("finished"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.setOutput(QStringLiteral("Let’s talk about it later, privately, and then actually do what we learned."));
            } },
        { QStringLiteral("copied"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.assignTone(Tone::shorter);
                s.model.setOutput(QStringLiteral("Talk later, then do it."));
                // The replace flag is turned off before the view exists; copy is then invoked on
                // the view by the afterCreation step, which needs the created item.
                s.app.setPanelCanReplace(false);
            },
            [](Scene &s) { QMetaObject::invokeMethod(s.view, "copy"); } },
        { QStringLiteral("error"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.setOutput(QStringLiteral("Let’s"));
                s.model.setErrorMessage(QStringLiteral("The AI endpoint returned HTTP 401. Unauthorized"));
            } },
        { QStringLiteral("replacefailed"),
            [](Scene &s) {
                s.model.setInput(input);
                s.model.setOutput(QStringLiteral("Let’s talk about it later, privately, and then actually do what we learned."));
                s.app.setPanelNoticeMessage(QStringLiteral("Your clipboard couldn’t be saved in time, so it was left as it is."));
                s.app.setPanelNoticeBesideResult(true);
                s.app.setHasPanelNotice(true);
            } },
        { QStringLiteral("notice"),
            [](Scene &s) {
                s.app.setPanelNoticeMessage(QStringLiteral("Nothing is selected. Select some text, then press the shortcut again."));
                s.app.setHasPanelNotice(true);
            } },
        { QStringLiteral("accessibility"),
            [](Scene &s) {
                s.app.setPanelNoticeNeedsAccessibility(true);
                s.app.setHasPanelNotice(true);
            } },
    };
}

// The panel on a backdrop, so that its corners and border show.
QImage render(QQmlEngine &engine, const State &state, QTextStream &err)
{
    // Each render gets its own temporary settings file, so no state sees settings written by
    // another; the directory goes away when render returns.
    QTemporaryDir settingsDir;
    SettingsStore settings(settingsDir.filePath(QStringLiteral("settings.conf")));
    IdleOwner owner;
    TranslatorModel model(owner, Tone::normal, Direction::toHuman);
    PanelAppDouble app(&settings);
    QObject *view = nullptr;
    Scene scene { model, app, settings, view };
    state.prepare(scene);

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tralvento/Ui/TranslationPanelView.qml")));
    // The model and the app double are set while the view is created, the app as a plain QObject
    // pointer; unique_ptr deletes the view on return, before the model and app it refers to, which
    // were declared earlier.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({
        { QStringLiteral("model"), QVariant::fromValue(&model) },
        { QStringLiteral("app"), QVariant::fromValue(static_cast<QObject *>(&app)) },
    }));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    // When the QML fails to load or its root is not a QQuickItem, the component's errors go to err
    // and the empty image returned is counted by main as a failure.
    if (!item) {
        err << component.errorString() << Qt::endl;
        return {};
    }
    view = item;
    state.afterCreation(scene);

    // Pixels of backdrop on each side: an implicit width of 400 gives a window 456 wide.
    constexpr int backdrop = 28;
    QQuickWindow window;
    // The backdrop colour follows the engine's theme, so each appearance gets a backdrop matching
    // it.
    window.setColor(themeOf(engine)->dark() ? QColor(0x2B, 0x30, 0x3A) : QColor(0xC9, 0xD3, 0xDF));
    item->setParentItem(window.contentItem());
    item->setPosition(QPointF(backdrop, backdrop));
    item->setWidth(item->implicitWidth());
    item->setHeight(item->implicitHeight());
    window.resize(int(item->implicitWidth()) + 2 * backdrop, int(item->implicitHeight()) + 2 * backdrop);
    window.show();
    // Let the selection and size animations settle; the height the view
    // ends at is only known then where a window system draws it in frames.
    for (int pass = 0; pass < 2; ++pass) {
        QEventLoop settle;
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
        item->setHeight(item->implicitHeight());
        window.resize(int(item->implicitWidth()) + 2 * backdrop, int(item->implicitHeight()) + 2 * backdrop);
    }
    QImage image = window.grabWindow();
    // Takes the item out of the window's content item before the window, the later local, is
    // destroyed; the unique_ptr then deletes the item.
    item->setParentItem(nullptr);
    return image;
}

}

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is constructed, since the platform is chosen there; a platform
    // the caller set is overridden.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTextStream err(stderr);
    // After the program name, the first argument is the output directory and any rest filters
    // states by name; none left means all states.
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty()) {
        err << "usage: viewshot OUTPUT_DIR [STATE...]" << Qt::endl;
        return 2;
    }
    const QDir output(arguments.takeFirst());
    // mkpath also creates missing parents; its result is not checked, so an unusable directory
    // shows up as failed saves.
    QDir().mkpath(output.path());

    QQmlEngine engine;
    prepareUiModule(engine);

    int failures = 0;
    // Light first, then dark, each pass over every selected state: a full run writes 18 files such
    // as panel-loading-light.png.
    for (const bool dark : { false, true }) {
        themeOf(engine)->setDark(dark);
        for (const State &state : states()) {
            // A name matching no state is skipped silently, so a misspelled state produces no file
            // and no failure.
            if (!arguments.isEmpty() && !arguments.contains(state.name)) {
                continue;
            }
            const QImage image = render(engine, state, err);
            const QString path = output.filePath(QStringLiteral("panel-%1-%2.png").arg(state.name, dark ? u"dark" : u"light"));
            // A null render and a failed save are each counted once per image; only written paths
            // go to stdout.
            if (image.isNull() || !image.save(path)) {
                err << "failed: " << path << Qt::endl;
                ++failures;
                continue;
            }
            QTextStream(stdout) << path << Qt::endl;
        }
    }
    // Exit code 1 when any image failed, 0 otherwise; 2 is kept for a missing output directory.
    return failures == 0 ? 0 : 1;
}
