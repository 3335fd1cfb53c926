import QtQuick
import QtTest
import Tralvento.Ui

// A test case over translation panels, each on a fresh model and application
// double, made in the item around it.
QuickTryTestCase {
    when: windowShown

    readonly property Component viewComponent: Component {
        TranslationPanelView {}
    }

    function cleanup() {
        Theme.dark = false;
    }

    // A panel on a fresh model and application double.
    function makePanel(options) {
        const o = Object.assign({ input: "We need to align on our synergies", tone: Vocabulary.Tone.normal, output: "",
                                  provider: Providers.ProviderKind.localModel, canReplace: true }, options || {});
        const model = harness.createModel(o.input, o.tone);
        model.output = o.output;
        const app = harness.createApp(harness.createSettings(o.provider));
        app.panelCanReplace = o.canReplace;
        const view = createTemporaryObject(viewComponent, parent, { model: model, app: app });
        verify(view !== null);
        return { view: view, model: model, app: app };
    }

    function item(view, name) {
        const found = findChild(view, name);
        verify(found !== null, `no item ${name}`);
        return found;
    }
}
