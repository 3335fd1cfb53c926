#pragma once

#include "ManualTimers.h"
#include "ScriptedProvider.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <vector>

class PanelAppDouble;
class SettingsStore;
class TranslatorModel;

// What the view tests reach from QML: real translator models whose runs play
// scripted answers, real settings stores in a temporary folder, and doubles
// of the application object. Everything it makes lives until the test ends.
class ViewHarness : public QObject
{
    Q_OBJECT

public:
    explicit ViewHarness(QObject *parent = nullptr);
    ~ViewHarness() override;

    Q_INVOKABLE TranslatorModel *createModel(const QString &input, int tone);
    // A model's next run yields `elements`, one every `delay` ms, then ends.
    Q_INVOKABLE void queueAnswer(TranslatorModel *model, const QStringList &elements, int delay);
    // The empty text clears the error.
    Q_INVOKABLE void setErrorMessage(TranslatorModel *model, const QString &message);
    // The runs the model started, oldest first: { tone, creativity }.
    Q_INVOKABLE QVariantList providerCalls(TranslatorModel *model) const;

    Q_INVOKABLE SettingsStore *createSettings(int provider);
    Q_INVOKABLE PanelAppDouble *createApp(SettingsStore *settings);

    // As a screen reader connecting does; controls made afterwards take
    // their accessible roles at once.
    Q_INVOKABLE void turnOnAccessibility() const;
    // Does `action` ("Press", "Toggle") on `item` as a screen reader does;
    // false when the item does not offer it.
    Q_INVOKABLE bool doAccessibleAction(QObject *item, const QString &action) const;

    // The copy confirmations in `view` run on timers that only
    // advanceTime() moves on. Returns how many it found.
    Q_INVOKABLE int useManualTimers(QObject *view);
    Q_INVOKABLE void advanceTime(int milliseconds);

private:
    struct ModelEntry
    {
        std::unique_ptr<ScriptedOwner> owner;
        std::unique_ptr<TranslatorModel> model;
    };
    ScriptedOwner *ownerOf(TranslatorModel *model) const;

    QTemporaryDir m_settingsDir;
    int m_settingsCount = 0;
    std::vector<ModelEntry> m_models;
    ManualTimers m_timers;
};
