#pragma once

#include "Tone.h"
#include "TranslationStream.h"

#include <QString>

// A model backend. A fresh provider is built for every run; it holds no
// state between runs, and the stream it returns must not refer back to it
// (the provider may be dropped while the stream is still producing).
class TranslationProvider
{
public:
    virtual ~TranslationProvider() = default;

    // Returns at once; the work starts without waiting for the consumer.
    // Every element is the whole answer so far.
    virtual TranslationStream translate(const QString &text, Tone tone, Direction direction, double creativity) const = 0;
};
