/*
 * Each request is logged first. A scripted refusal is returned and leaves `enabled` unchanged;
 * otherwise the change applies and nothing is returned.
 */
#include "FakeLoginItemService.h"

using namespace Qt::StringLiterals;

std::optional<QString> FakeLoginItemService::registerItem()
{
    calls.append(u"register"_s);
    if (refusal) {
        return refusal;
    }
    enabled = true;
    return std::nullopt;
}

std::optional<QString> FakeLoginItemService::unregisterItem()
{
    calls.append(u"unregister"_s);
    if (refusal) {
        return refusal;
    }
    enabled = false;
    return std::nullopt;
}
