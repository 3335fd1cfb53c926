#pragma once

#include "Tone.h"

#include <QString>

// Everything said to a language model, and the tidying of what it says back.
// The wording, order and line breaks of the prompts are the product: the
// worked examples are what teach the model the three tones.
namespace PromptBuilder {

QString toHuman(Tone tone);
QString toCorporate(Tone tone);
QString systemPrompt(Direction direction, Tone tone);

// The text framed in triple quotes, the same for every direction and tone.
QString userMessage(const QString &text);

// Strips surrounding blanks, one leading label of each kind and wrapping
// quotes from a model's answer. May return the empty text.
QString clean(const QString &answer);

}
