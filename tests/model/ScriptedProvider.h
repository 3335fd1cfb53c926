#pragma once

#include "StreamError.h"
#include "TranslationProvider.h"
#include "TranslatorModelOwner.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One step of a scripted answer, taken `delay` milliseconds after the
// previous one (0: in the same turn of the event loop, without waiting):
// an element, or the end (normal or with an error).
struct ScriptStep
{
    int delay = 0;
    std::optional<QString> element;
    std::optional<StreamError> error;

    static ScriptStep yield(int delay, const QString &element) { return { delay, element, std::nullopt }; }
    static ScriptStep fail(int delay, const StreamError &error) { return { delay, std::nullopt, error }; }
    static ScriptStep finish(int delay) { return { delay, std::nullopt, std::nullopt }; }
};

using Script = QList<ScriptStep>;

struct ProviderCall
{
    QString text;
    Tone tone;
    Direction direction;
    double creativity;
};

// What every provider of one test did.
struct ProviderJournal
{
    QList<ProviderCall> calls;
    int runningProducers = 0;
    // Producers that learnt, while still running, that the consumer stopped listening.
    int cancelledProducers = 0;
};

// Plays a script with real delays on the event loop, the way a network
// provider does, and records how it was called.
class ScriptedProvider : public TranslationProvider
{
public:
    ScriptedProvider(Script script, std::shared_ptr<ProviderJournal> journal);

    TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const override;

private:
    Script m_script;
    std::shared_ptr<ProviderJournal> m_journal;
};

// Hands out one scripted provider per run, in order.
class ScriptedOwner : public TranslatorModelOwner
{
public:
    std::unique_ptr<TranslationProvider> makeProvider() override;

    QList<Script> scripts;
    int makeProviderCalls = 0;
    std::shared_ptr<ProviderJournal> journal = std::make_shared<ProviderJournal>();
};
