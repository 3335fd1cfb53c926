#pragma once

class QQmlEngine;
class Theme;

// Makes `import Tralvento.Ui` work in `engine` and keeps the module's type
// registrations linked in. The module's files live in the resources under
// qrc:/Tralvento/Ui/ (the panel: qrc:/Tralvento/Ui/TranslationPanelView.qml).
void prepareUiModule(QQmlEngine &engine);

// The Theme singleton of `engine`, made on first use.
Theme *themeOf(QQmlEngine &engine);
