/*
 * Implements the object that QML view tests call. createModel pairs each real TranslatorModel with
 * its own ScriptedOwner, and queueAnswer and providerCalls reach that owner through ownerOf.
 * Settings stores and app doubles are parented to the harness. useManualTimers points
 * copy-feedback timers at one ManualTimers that only advanceTime moves.
 */
#include "ViewHarness.h"

#include "CopyFeedback.h"
#include "PanelAppDouble.h"
#include "SettingsStore.h"
#include "TranslatorModel.h"

#include <QAccessible>
#include <QQmlEngine>

ViewHarness::ViewHarness(QObject *parent) : QObject(parent)
{
}

// Resetting every model in one pass means all models go before any owner, across entries and not
// only within each entry.
ViewHarness::~ViewHarness()
{
    // Models first: they must not outlive their owners.
    for (ModelEntry &entry : m_models) {
        entry.model.reset();
    }
}

TranslatorModel *ViewHarness::createModel(const QString &input, int tone)
{
    ModelEntry entry;
    entry.owner = std::make_unique<ScriptedOwner>();
    // The model keeps a reference to the owner, and the owner lives on the heap, so its address
    // stays fixed when the vector reallocates and moves entries.
    entry.model = std::make_unique<TranslatorModel>(*entry.owner, Tone(tone), Direction::toHuman);
    entry.model->setInput(input);
    TranslatorModel *model = entry.model.get();
    // With C++ ownership the QML engine never deletes a model handed to JavaScript; the entry owns
    // it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    m_models.push_back(std::move(entry));
    return model;
}

void ViewHarness::queueAnswer(TranslatorModel *model, const QStringList &elements, int delay)
{
    // Each element becomes a yield after `delay` ms, followed by a finish after one more delay.
    // For example ["We", " should"] with 50 gives yields at 50 and 100 ms and a finish at 150 ms,
    // appended to that owner's scripts.
    Script script;
    for (const QString &element : elements) {
        script.append(ScriptStep::yield(delay, element));
    }
    script.append(ScriptStep::finish(delay));
    ownerOf(model)->scripts.append(script);
}

void ViewHarness::setErrorMessage(TranslatorModel *model, const QString &message)
{
    // An empty message maps to nullopt, which clears the error.
    model->setErrorMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

QVariantList ViewHarness::providerCalls(TranslatorModel *model) const
{
    QVariantList calls;
    // as_const keeps the range loop from detaching the journal's shared list.
    for (const ProviderCall &call : std::as_const(ownerOf(model)->journal->calls)) {
        calls.append(QVariantMap { { QStringLiteral("tone"), int(call.tone) }, { QStringLiteral("creativity"), call.creativity } });
    }
    return calls;
}

SettingsStore *ViewHarness::createSettings(int provider)
{
    // Each store gets its own file in the temporary folder (settings-1.conf, settings-2.conf, and
    // so on), so stores never share saved values.
    const QString path = m_settingsDir.filePath(QStringLiteral("settings-%1.conf").arg(++m_settingsCount));
    // Parented to the harness, so the store is deleted with it at the end of the test.
    auto *settings = new SettingsStore(path, nullptr, nullptr, this);
    settings->setProvider(ProviderKind(provider));
    return settings;
}

PanelAppDouble *ViewHarness::createApp(SettingsStore *settings)
{
    return new PanelAppDouble(settings, this);
}

ScriptedOwner *ViewHarness::ownerOf(TranslatorModel *model) const
{
    for (const ModelEntry &entry : m_models) {
        if (entry.model.get() == model) {
            return entry.owner.get();
        }
    }
    // A pointer the harness did not create aborts the run rather than returning null.
    qFatal("ViewHarness: a model it did not create");
}

void ViewHarness::turnOnAccessibility() const
{
    QAccessible::setActive(true);
}

bool ViewHarness::doAccessibleAction(QObject *item, const QString &action) const
{
    // Fails with false when the item has no accessible interface, no action interface, or lacks
    // the named action.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) {
        return false;
    }
    actions->doAction(action);
    return true;
}

int ViewHarness::useManualTimers(QObject *view)
{
    // findChildren searches recursively, so feedbacks nested anywhere under the view are switched.
    const QList<CopyFeedback *> feedbacks = view->findChildren<CopyFeedback *>();
    for (CopyFeedback *feedback : feedbacks) {
        feedback->setTimers(m_timers);
    }
    return int(feedbacks.size());
}

void ViewHarness::advanceTime(int milliseconds)
{
    // Moves every switched feedback's timers forward together.
    m_timers.advance(std::chrono::milliseconds(milliseconds));
}
