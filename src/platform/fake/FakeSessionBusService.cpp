#include "FakeSessionBusService.h"

bool FakeSessionBusService::claim()
{
    calls.append(QStringLiteral("claim"));
    owned = owned || claimSucceeds;
    return owned;
}

void FakeSessionBusService::release()
{
    calls.append(QStringLiteral("release"));
    owned = false;
}

bool FakeSessionBusService::callReopen()
{
    calls.append(QStringLiteral("reopen"));
    return instanceRunning;
}

bool FakeSessionBusService::callTranslateService(const QString &text)
{
    calls.append(QStringLiteral("translateService"));
    sentTexts.append(text);
    return instanceRunning;
}
