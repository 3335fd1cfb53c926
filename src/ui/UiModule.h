#pragma once

class QQmlEngine;

// Makes `import Tralvento.Ui` work in `engine` and keeps the module's type
// registrations linked in. The module's files live in the resources under
// qrc:/Tralvento/Ui/ (the panel: qrc:/Tralvento/Ui/TranslationPanelView.qml).
void prepareUiModule(QQmlEngine &engine);
