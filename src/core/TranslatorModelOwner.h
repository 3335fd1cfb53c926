#pragma once

#include "TranslationProvider.h"

#include <memory>

// What a TranslatorModel needs of the object that owns it.
class TranslatorModelOwner
{
public:
    virtual ~TranslatorModelOwner() = default;

    // A provider built from the settings of this moment; called once per run.
    virtual std::unique_ptr<TranslationProvider> makeProvider() = 0;
};
