/*
 * Answers bus operations from scripted flags and logs each one by name in `calls`.
 */
#include "FakeSessionBusService.h"

bool FakeSessionBusService::claim()
{
    calls.append(QStringLiteral("claim"));
    // Once owned, the name stays owned until release(), even if claimSucceeds turns false.
    owned = owned || claimSucceeds;
    return owned;
}

void FakeSessionBusService::release()
{
    calls.append(QStringLiteral("release"));
    owned = false;
}

bool FakeSessionBusService::callReopen(const QString &)
{
    calls.append(QStringLiteral("reopen"));
    return instanceRunning;
}

SessionBusService::Delivery FakeSessionBusService::callTranslateService(const QString &text)
{
    calls.append(QStringLiteral("translateService"));
    // The limit is checked first. A refused text is not added to sentTexts, but one sent while no
    // instance runs is.
    if (!fitsTextLimit(text)) {
        return Delivery::tooLong;
    }
    sentTexts.append(text);
    return instanceRunning ? Delivery::delivered : Delivery::notRunning;
}

SessionBusService::Delivery FakeSessionBusService::callTranslateSelection()
{
    calls.append(QStringLiteral("translateSelection"));
    return instanceRunning ? Delivery::delivered : Delivery::notRunning;
}
