/*
 * Builds the fixed list of endpoint presets once, as a function-local static initialised on the
 * first call, and hands out a reference to it; the last two fields of each entry are needsKey and
 * isLocal, in that order.
 */
#include "EndpointPreset.h"

using namespace Qt::StringLiterals;

const QList<EndpointPreset> &EndpointPreset::all()
{
    static const QList<EndpointPreset> presets = {
        { u"ollama"_s, u"Ollama (local)"_s, u"http://localhost:11434/v1"_s, u"llama3.2"_s, false, true },
        { u"lmstudio"_s, u"LM Studio (local)"_s, u"http://localhost:1234/v1"_s, u"local-model"_s, false, true },
        { u"openai"_s, u"OpenAI (cloud)"_s, u"https://api.openai.com/v1"_s, u"gpt-4o-mini"_s, true, false },
        { u"openrouter"_s, u"OpenRouter (cloud)"_s, u"https://openrouter.ai/api/v1"_s, u"anthropic/claude-sonnet-5"_s, true, false },
    };
    return presets;
}
