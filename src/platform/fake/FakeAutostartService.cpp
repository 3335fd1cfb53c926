/*
 * Logs each change and flips `enabled` unless a scripted refusal is returned.
 */
#include "FakeAutostartService.h"

using namespace Qt::StringLiterals;

std::optional<QString> FakeAutostartService::registerItem()
{
    calls.append(u"register"_s);
    // A refusal leaves `enabled` as it was; the call stays logged.
    if (refusal) {
        return refusal;
    }
    enabled = true;
    return std::nullopt;
}

std::optional<QString> FakeAutostartService::unregisterItem()
{
    calls.append(u"unregister"_s);
    if (refusal) {
        return refusal;
    }
    enabled = false;
    return std::nullopt;
}
