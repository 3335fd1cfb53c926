#pragma once

#include "KeyboardLayout.h"
#include "ProviderKind.h"
#include "SettingsStore.h"
#include "Tone.h"
#include "TranslatorModel.h"

#include <QObject>
#include <QtQml/qqml.h>

// The lower layers stay free of Qt Quick; their types are named to QML here.

struct TranslatorModelForeign
{
    Q_GADGET
    QML_FOREIGN(TranslatorModel)
    QML_NAMED_ELEMENT(TranslatorModel)
    QML_UNCREATABLE("The application owns its translator models.")
};

struct SettingsStoreForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsStore)
    QML_NAMED_ELEMENT(SettingsStore)
    QML_UNCREATABLE("The application owns its settings.")
};

struct KeyboardLayoutForeign
{
    Q_GADGET
    QML_FOREIGN(KeyboardLayout)
    QML_NAMED_ELEMENT(KeyboardLayout)
    QML_UNCREATABLE("The platform provides the keyboard layout.")
};

// Vocabulary.Tone.roast, Vocabulary.Direction.toHuman. Qt 6.4's type
// registrar cannot register a foreign namespace, so these namespaces carry
// the enums of the real ones as extensions.
namespace VocabularyForeign {
Q_NAMESPACE
QML_NAMED_ELEMENT(Vocabulary)
QML_NAMESPACE_EXTENDED(Vocabulary)
}

// Providers.ProviderKind.localModel, Providers.ProviderKind.openAICompatible
namespace ProvidersForeign {
Q_NAMESPACE
QML_NAMED_ELEMENT(Providers)
QML_NAMESPACE_EXTENDED(Providers)
}
